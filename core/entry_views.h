#pragma once
// What the quick entry form offers and the movement it records, so the page only holds
// the fields the user types.

#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/new_movement.h"

namespace fendix {

// The form's fixed choices: every basket in offer order with its colour token, its
// sub-category suggestions (the first one is preselected when the basket is chosen) and
// whether choosing it turns the direction to income, and the starting values: basket
// "Envie", its first suggestion, `today` and its cycle.
// { baskets: [{name, color, subCategories[], income}], basket, subCategory, date, cycle }
json::Value quickEntryChoices(std::string_view today);

// The fields of the form as the user left them.
struct QuickEntry {
  std::string date;
  std::string description;
  std::string amount;  // as typed: "12,50"; a sign typed with it wins over `income`
  bool income = false;
  std::string panier;
  std::string sousCategorie;
};

// The new movement's fields: the typed amount (readAmount), positive for an income and
// negative otherwise unless the amount was typed with its sign; the rest as typed
// (newMovement checks and completes them). Throws std::invalid_argument with
// kInvalidAmount when the amount does not read.
NewTransaction quickEntryFields(QuickEntry entry);
// The same fields as a correction replacing all of them.
MovementEdit quickEntryEdit(QuickEntry entry);

// What the form says beside its amount field: "" for an amount it can record (it reads,
// and is not 0), kInvalidAmount otherwise.
std::string_view quickEntryAmountProblem(std::string_view typed);

// A recorded movement as the form shows it for a correction: { id, date, description,
// amount (its absolute value), amountText (the same as the field shows it: "1250,50"),
// income, panier, sousCategorie }
json::Value quickEntryOf(const Transaction& t);

}  // namespace fendix
