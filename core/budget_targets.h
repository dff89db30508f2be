#pragma once
// The targets of the four budget baskets as the user sets them: whole percents of the
// income that add up to 100.

#include <array>
#include <string_view>

#include "core/json_value.h"
#include "core/ledger_snapshot.h"

namespace fendix {

// Percents in the order of budgetBaskets(): Besoin, Envie, Développement, Épargne.
using BudgetPercents = std::array<double, 4>;

// The plain names the bridge and fendix-cli give the four targets, in the same order:
// "besoin", "envie", "developpement", "epargne".
const std::array<std::string_view, 4>& budgetTargetKeys();

// The configuration's targets (0 where one is missing or not a number).
BudgetPercents budgetPercents(const BudgetConfig& config);

// Fails with the French message the screens show unless each target is a whole number
// from 0 to 100 and they add up to 100.
void checkBudgetPercents(const BudgetPercents& percents);

// The `cibles` map of `config` with the four targets replaced; targets of other names
// that a ledger brings stay as they were.
json::Object ciblesWithPercents(const BudgetConfig& config, const BudgetPercents& percents);

}  // namespace fendix
