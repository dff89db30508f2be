#pragma once
// The targets of the four budget baskets as the user sets them: percents of the income,
// to one decimal place, that add up to 100.

#include <array>
#include <optional>
#include <string>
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

// A target as typed ("17,5", "17.5", "40"), read as amounts are: none unless it is a
// number from 0 to 100 with at most one decimal that is not 0 ("17,50" is 17,5).
std::optional<double> readTargetPercent(std::string_view typed);

// Why the percents make no budget, in the words the screens show, or "" when they do:
// each target from 0 to 100 with at most one decimal, adding up to 100.
std::string budgetPercentsProblem(const BudgetPercents& percents);
// Throws std::invalid_argument with budgetPercentsProblem's text when there is one.
void checkBudgetPercents(const BudgetPercents& percents);

// What the targets dialog shows as the user types its four fields (in key order):
// { ok: whether they can be saved, totalOk: whether the fields that read add up to 100,
//   invalid: [keys of the fields that do not read], total: "Total : 100 %" or "Le total
//   doit faire 100 % ; il fait 87,5 %", problem: why the first invalid field is refused,
//   or "" }.
json::Value typedTargetsView(const std::array<std::string, 4>& typed);

// The `cibles` map of `config` with the four targets replaced; targets of other names
// that a ledger brings stay as they were.
json::Object ciblesWithPercents(const BudgetConfig& config, const BudgetPercents& percents);

}  // namespace fendix
