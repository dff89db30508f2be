// Files going out of the page (downloads) and coming in (the user's choice).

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

// The text of a failure, as the screens show it.
export function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}
