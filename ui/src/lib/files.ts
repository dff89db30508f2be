// Files going out of the page (downloads) and coming in (the user's choice).
import { invoke, mode } from './bridge';

export interface Download {
  name: string;
  type: string;
  text: string;
}

// Hands a file to the browser's (or the window's) download handling.
export function saveDownload({ name, type, text }: Download) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// Exports the ledger: in the window to where the user chooses in the save dialog (its
// name, or null when cancelled), in a browser through the browser's own download (null).
export async function exportLedger(format: 'csv' | 'json'): Promise<{ name: string; path: string } | null> {
  if (mode === 'window') return invoke<{ name: string; path: string } | null>('saveExport', { format });
  saveDownload(await invoke<Download>(format === 'csv' ? 'exportCsv' : 'exportJson'));
  return null;
}

// The text of a failure, as the screens show it.
export function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

// The file's bytes in Base64: the engine decodes the text itself (UTF-8, UTF-16 or
// Windows-1252), which the browser's own reading as UTF-8 would spoil.
export async function fileBase64(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
