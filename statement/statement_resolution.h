#pragma once
// What the user's answers to findings make: a linked pair, a movement from a bank line.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/categorize.h"
#include "core/new_id.h"
#include "core/transaction.h"
#include "statement/reconcile_item.h"
#include "statement/statement_line.h"

namespace fendix {

// Makes a new transaction identifier.
using IdSource = std::function<std::string()>;

// Links the first "missing-app" finding `appId` with the first "missing-bank" finding
// `bankId`: every finding of either id is resolved at `now`, and a pending
// "amount-diff" finding for the pair is appended (even when both amounts are equal).
// The list comes back unchanged when the first has no line or the second no
// transaction id (or either is missing).
std::vector<ReconcileItem> linkFindings(std::vector<ReconcileItem> items, std::string_view appId,
                                        std::string_view bankId, std::string_view now);

// A reconciled movement for a bank line: its date, cycle, label ("Sans libellé" when
// empty) and amount, filed under `filing`.
Transaction transactionFromStatement(const StatementLine& line, Category filing, std::string_view now,
                                     const IdSource& makeId = newId);
// The same, filed under the basket the history suggests.
Transaction transactionFromStatement(const StatementLine& line, const HistoryIndex& index, std::string_view now,
                                     const IdSource& makeId = newId);

// Where a movement made from a bank line goes: the user's choice when there is one, else
// the history's suggestion `proposed`. The chosen basket is one of the six or the one
// proposed (the history may suggest another, such as "Impôts"); a blank sub-category is
// "Autre", except under "Non catégorisé", which has none. Throws std::invalid_argument
// ("Panier inconnu : …") for any other basket.
Category chosenFiling(const Category& proposed, const std::optional<Category>& chosen);

}  // namespace fendix
