// Every modal dialog of the page: `use:modal={{ open, onclose }}` on a <dialog> shows it
// as a modal while `open` holds and closes it after. Escape asks `onclose` (so does the
// browser closing it by itself), Tab and Shift+Tab go round its controls instead of
// leaving it, and once it closes or leaves the page the focus goes back to the control
// that had it when the dialog opened.

export interface ModalOptions {
  open: boolean;
  onclose: () => void;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((e) => !e.hidden && e.getClientRects().length > 0);
}

function keepTabInside(dialog: HTMLDialogElement, e: KeyboardEvent) {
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
}

export function modal(dialog: HTMLDialogElement, options: ModalOptions) {
  let current = options;
  let opener: HTMLElement | null = null;

  function giveFocusBack() {
    const back = opener;
    opener = null;
    // After the browser's own move of the focus as the dialog goes.
    if (back) queueMicrotask(() => back.isConnected && back.focus());
  }

  function follow() {
    if (current.open && !dialog.open) {
      const active = document.activeElement;
      opener = active instanceof HTMLElement && active !== document.body ? active : null;
      dialog.showModal();
    } else if (!current.open && dialog.open) {
      dialog.close();
    }
  }

  const onKey = (e: KeyboardEvent) => keepTabInside(dialog, e);
  const onCancel = (e: Event) => {
    e.preventDefault();
    current.onclose();
  };
  const onClose = () => {
    giveFocusBack();
    if (current.open) current.onclose();
  };
  dialog.addEventListener('keydown', onKey);
  dialog.addEventListener('cancel', onCancel);
  dialog.addEventListener('close', onClose);
  follow();

  return {
    update(next: ModalOptions) {
      current = next;
      follow();
    },
    destroy() {
      dialog.removeEventListener('keydown', onKey);
      dialog.removeEventListener('cancel', onCancel);
      dialog.removeEventListener('close', onClose);
      giveFocusBack();
    },
  };
}
