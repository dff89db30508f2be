/*
 * Checks the four budget targets, words what is wrong with them, and puts new ones into the
 * configuration's `cibles` map. Sums are kept in whole tenths of a percent, so 33.3 + 33.3 + 33.4
 * makes exactly 1000 and no floating-point error decides whether a budget adds up. Numbers and
 * typed text share the same messages, and every array follows the order of budgetBaskets().
 */
#include "core/budget_targets.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/income_shares.h"
#include "core/transaction.h"
#include "core/typed_amount.h"

namespace fendix {
namespace {

// Tenths of a percent, or none when `pct` has a finer part (or is no number).
std::optional<std::int64_t> tenths(double pct) {
  // The bound keeps the scaled value well inside int64, where the cast below is defined.
  if (!std::isfinite(pct) || std::fabs(pct) > 1e12) return std::nullopt;
  double scaled = pct * 10;
  double whole = std::round(scaled);
  // Scaling can miss a whole number by a rounding error, hence the tolerance: 17.5 gives 175,
  // while 17.55 gives 175.5 and is refused.
  if (std::fabs(scaled - whole) > 1e-6) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

std::string targetProblem(std::size_t i) {
  return "L’objectif « " + std::string(budgetBaskets()[i]) + " » doit être un nombre de 0 à 100, avec au plus une décimale.";
}

std::string totalProblem(std::int64_t totalTenths) {
  if (totalTenths == 1000) return "";
  return "Le total doit faire 100 % ; il fait " + percentNumber(static_cast<double>(totalTenths) / 10) + " %";
}

bool targetInRange(std::optional<std::int64_t> t) { return t && *t >= 0 && *t <= 1000; }

}  // namespace

const std::array<std::string_view, 4>& budgetTargetKeys() {
  static const std::array<std::string_view, 4> keys{"besoin", "envie", "developpement", "epargne"};
  return keys;
}

BudgetPercents budgetPercents(const BudgetConfig& config) {
  BudgetPercents out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = config.target(budgetBaskets()[i]);
  return out;
}

std::optional<double> readTargetPercent(std::string_view typed) {
  std::optional<TypedAmount> read = readAmount(typed);
  // Cents stand for hundredths of a percent here: "17,5" reads as 1750 and returns 17.5, "17,55"
  // reads as 1755 and fails the remainder test, and 10000 is 100 %.
  if (!read || read->sign == TypedAmount::Sign::Minus || read->cents % 10 != 0 || read->cents > 10000)
    return std::nullopt;
  return static_cast<double>(read->cents / 10) / 10;
}

std::string budgetPercentsProblem(const BudgetPercents& percents) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < percents.size(); ++i) {
    std::optional<std::int64_t> t = tenths(percents[i]);
    // The first bad target ends the check, so the total is judged only when all four are valid.
    if (!targetInRange(t)) return targetProblem(i);
    total += *t;
  }
  return totalProblem(total);
}

void checkBudgetPercents(const BudgetPercents& percents) {
  if (std::string problem = budgetPercentsProblem(percents); !problem.empty()) throw std::invalid_argument(problem);
}

json::Value typedTargetsView(const std::array<std::string, 4>& typed) {
  json::Array invalid;
  std::string problem;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    std::optional<double> pct = readTargetPercent(typed[i]);
    // A refused field adds nothing to the total, which is still reported. Typing 50, 50, 0 and "x"
    // therefore gives totalOk true but ok false.
    if (!pct) {
      invalid.emplace_back(budgetTargetKeys()[i]);
      if (problem.empty()) problem = targetProblem(i);
      continue;
    }
    total += *tenths(*pct);
  }
  std::string totalLine = totalProblem(total);
  bool totalOk = totalLine.empty();
  if (totalOk) totalLine = "Total : 100 %";
  return json::Object{{"ok", totalOk && problem.empty()},
                      {"totalOk", totalOk},
                      {"invalid", std::move(invalid)},
                      {"total", std::move(totalLine)},
                      {"problem", std::move(problem)}};
}

// Works on a copy and does not check the percents. A `cibles` that is absent or not an object is
// replaced by a new map.
json::Object ciblesWithPercents(const BudgetConfig& config, const BudgetPercents& percents) {
  json::Value cibles{json::Object{}};
  if (const json::Value* current = config.value.find("cibles"); current && current->isObject()) cibles = *current;
  for (std::size_t i = 0; i < percents.size(); ++i) cibles.set(budgetBaskets()[i], percents[i]);
  return std::move(cibles.asObject());
}

}  // namespace fendix
