// What every modal dialog of the page does beyond the browser's own <dialog>: Tab and
// Shift+Tab go round its controls instead of leaving it, and when it closes (or is taken
// out of the page) the focus goes back to the control that opened it.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((e) => !e.hidden && e.getClientRects().length > 0);
}

// `use:modal` on a <dialog>; open it with `openModal` so its opener is known.
export function modal(dialog: HTMLDialogElement) {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Tab') return;
    const list = focusables(dialog);
    if (list.length === 0) return;
    const first = list[0];
    const last = list[list.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === first || !dialog.contains(active))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (active === last || !dialog.contains(active))) {
      e.preventDefault();
      first.focus();
    }
  };
  const onClose = () => giveFocusBack(dialog);
  dialog.addEventListener('keydown', onKey);
  dialog.addEventListener('close', onClose);
  return {
    destroy() {
      dialog.removeEventListener('keydown', onKey);
      dialog.removeEventListener('close', onClose);
      giveFocusBack(dialog);
    },
  };
}

const openers = new WeakMap<HTMLDialogElement, HTMLElement>();

export function openModal(dialog: HTMLDialogElement) {
  if (dialog.open) return;
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) openers.set(dialog, active);
  dialog.showModal();
}

function giveFocusBack(dialog: HTMLDialogElement) {
  const opener = openers.get(dialog);
  openers.delete(dialog);
  // Once the dialog is gone from the screen: the browser would otherwise move focus again.
  if (opener) queueMicrotask(() => opener.isConnected && opener.focus());
}
