/*
 * Checks and completes the fields of a movement, whether it is new or corrected. newMovement
 * validates in a fixed order and throws at the first field that fails, so a caller gets either a
 * complete movement or one message. editedMovement lays the edit over the existing record, runs
 * the result through newMovement, and copies the checked fields back, so both follow the same
 * rules.
 */
#include "core/new_movement.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/cycles.h"
#include "core/white_space.h"

namespace fendix {

std::string knownBasket(std::string_view panier) {
  const std::vector<std::string_view>& known = baskets();
  // The match is exact, including case and accents; white space must be trimmed beforehand, as
  // newMovement does.
  if (std::find(known.begin(), known.end(), panier) != known.end()) return std::string(panier);
  std::string list;
  for (std::string_view b : known) list += (list.empty() ? "" : ", ") + std::string(b);
  throw std::invalid_argument("Panier inconnu : " + std::string(panier) + " (" + list + ").");
}

Transaction newMovement(NewTransaction fields) {
  // An empty date is what the form's cleared date field sends: the movement then has no cycle.
  std::string cycle = cycleLabel(fields.date);
  // cycleLabel doubles as the date check: an empty cycle for a date that was given means the date
  // was refused.
  if (!fields.date.empty() && cycle.empty())
    throw std::invalid_argument("Date invalide : " + fields.date + " (AAAA-MM-JJ attendu).");
  // This is a view into fields, as is sousCategorie below, so those strings must stay untouched
  // until they are copied into t.
  std::string_view description = trimWhiteSpace(fields.description);
  if (description.empty()) throw std::invalid_argument("La description est vide.");
  if (!std::isfinite(fields.montant) || fields.montant == 0)
    throw std::invalid_argument("Montant invalide (un nombre non nul, négatif pour une dépense).");
  std::string panier = knownBasket(trimWhiteSpace(fields.panier));
  std::string_view sousCategorie = trimWhiteSpace(fields.sousCategorie);

  Transaction t;
  // The date can be moved now because the cycle was already taken from it.
  t.setDate(std::move(fields.date));
  t.setCycle(std::move(cycle));
  t.setDescription(std::string(description));
  t.setMontant(fields.montant);
  t.setPanier(std::move(panier));
  t.setSousCategorie(sousCategorie.empty() ? std::string(kAutre) : std::string(sousCategorie));
  return t;
}

Transaction editedMovement(const Transaction& record, MovementEdit edit) {
  // The whole movement is checked, not just the edited fields: changing the amount of a record
  // whose stored description is blank still throws. An edit that holds an empty date differs from
  // no edit: it clears the date and, with it, the cycle.
  Transaction fresh = newMovement(NewTransaction{
      edit.date.value_or(record.date), edit.description.value_or(record.description),
      edit.montant.value_or(record.montant), edit.panier.value_or(record.panier),
      edit.sousCategorie.value_or(record.sousCategorie)});
  // Starting from a copy of record is what keeps its id and the members not set below; fresh has
  // none of them.
  Transaction out = record;
  out.setDate(std::move(fresh.date));
  out.setCycle(std::move(fresh.cycle));
  out.setDescription(std::move(fresh.description));
  out.setMontant(fresh.montant);
  out.setPanier(std::move(fresh.panier));
  out.setSousCategorie(std::move(fresh.sousCategorie));
  return out;
}

}  // namespace fendix
