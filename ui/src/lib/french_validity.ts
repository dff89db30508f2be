// The browser words a field's own checks (step, minimum, a value that is not a number) in
// its language, often English. This action puts the same checks in French words.

const decimal = (text: string) => text.replace('.', ',');

export function frenchValidityMessage(field: HTMLInputElement): string {
  const v = field.validity;
  if (v.valueMissing) return 'Ce champ est à remplir.';
  if (v.badInput) return field.type === 'date' ? 'Saisissez une date complète.' : 'Saisissez un nombre, par exemple 12,50.';
  if (v.rangeUnderflow) return field.min === '0' ? 'Le montant ne peut pas être négatif.' : `La valeur doit être au moins ${decimal(field.min)}.`;
  if (v.rangeOverflow) return `La valeur doit être au plus ${decimal(field.max)}.`;
  if (v.stepMismatch)
    return field.step === '0.01' ? 'Au plus deux décimales : le montant se donne au centime près.' : 'Cette valeur n’est pas acceptée.';
  if (v.typeMismatch || v.patternMismatch) return 'Cette valeur n’est pas acceptée.';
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
