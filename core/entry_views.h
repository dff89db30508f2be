#pragma once
// What the quick entry form offers and the movement it records, so the page only holds
// the fields the user types.

#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/transaction.h"

namespace fendix {

// The form's fixed choices: every basket in offer order with its colour token and its
// sub-category suggestions (the first one is preselected when the basket is chosen),
// and the starting values: basket "Envie", its first suggestion, `today` and its cycle.
// { baskets: [{name, color, subCategories[]}], basket, subCategory, date, cycle }
json::Value quickEntryChoices(std::string_view today);

// The fields of the form as the user left them; text fields already without their
// leading and trailing white space.
struct QuickEntry {
  std::string date;
  std::string description;
  double amount = 0;  // as typed, at least 0
  bool income = false;
  std::string panier;
  std::string sousCategorie;
};

// The movement to add (without id and updatedAt): the cycle of the date, the amount
// positive for an income and negative otherwise, "Autre" for an empty sub-category.
// Throws std::invalid_argument when the description is empty or the amount is not a
// number above 0 (the form never sends such an entry).
Transaction quickEntryTransaction(QuickEntry entry);

}  // namespace fendix
