// The browser words a field's own checks (an incomplete date, a minimum, a value that is not
// a number) in its language, often English. This action puts the same checks in French
// words. Amounts are not checked here: the engine reads them (MovementFields).

const decimal = (text: string) => text.replace('.', ',');

export function frenchValidityMessage(field: HTMLInputElement): string {
  const v = field.validity;
  if (v.valueMissing) return 'Ce champ est à remplir.';
  if (v.badInput) return field.type === 'date' ? 'Saisissez une date complète.' : 'Saisissez un nombre, par exemple 12,50.';
  if (v.rangeUnderflow) return `La valeur doit être au moins ${decimal(field.min)}.`;
  if (v.rangeOverflow) return `La valeur doit être au plus ${decimal(field.max)}.`;
  if (v.stepMismatch || v.typeMismatch || v.patternMismatch) return 'Cette valeur n’est pas acceptée.';
  return '';
}

// `use:frenchValidity` on an <input>: checked again at each keystroke and when a form check
// finds the field invalid, so no stale message outlives the value that caused it.
export function frenchValidity(field: HTMLInputElement) {
  const check = () => {
    field.setCustomValidity('');
    field.setCustomValidity(frenchValidityMessage(field));
  };
  field.addEventListener('input', check);
  field.addEventListener('invalid', check);
  return {
    destroy() {
      field.removeEventListener('input', check);
      field.removeEventListener('invalid', check);
    },
  };
}
