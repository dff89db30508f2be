#pragma once
// A movement made from the fields a user gives (quick entry, fendix-cli add): the one
// place where such fields are checked and completed.

#include <optional>
#include <string>
#include <string_view>

#include "core/transaction.h"

namespace fendix {

// The fields of a new movement: everything but its cycle, id and updatedAt.
struct NewTransaction {
  std::string date;
  std::string description;
  double montant = 0;  // signed: negative for money out
  std::string panier;
  std::string sousCategorie;
};

// The movement without id and updatedAt (the controller stamps those): the cycle of the
// date, the texts trimmed of white space, "Autre" for a blank sub-category. Throws
// std::invalid_argument with the user's text when the fields make no movement: a date
// that is given but no YYYY-MM-DD date, a blank description, an amount that is 0 or no
// finite number, a basket other than the six.
Transaction newMovement(NewTransaction fields);

// `panier` when it is one of the six baskets; throws std::invalid_argument with the
// user's text ("Panier inconnu : …") otherwise.
std::string knownBasket(std::string_view panier);

// The fields a correction replaces; those left empty keep the movement's own.
struct MovementEdit {
  std::optional<std::string> date;
  std::optional<std::string> description;
  std::optional<double> montant;
  std::optional<std::string> panier;
  std::optional<std::string> sousCategorie;
};

// `record` corrected: the edited fields checked and completed as newMovement does them
// (the whole movement must make one), the cycle of the date, and everything else the
// record holds (id, stamps, reconciled, members the app does not know) kept. Throws
// newMovement's errors.
Transaction editedMovement(const Transaction& record, MovementEdit edit);

}  // namespace fendix
