#include "core/budget_targets.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/transaction.h"

namespace fendix {

const std::array<std::string_view, 4>& budgetTargetKeys() {
  static const std::array<std::string_view, 4> keys{"besoin", "envie", "developpement", "epargne"};
  return keys;
}

BudgetPercents budgetPercents(const BudgetConfig& config) {
  BudgetPercents out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = config.target(budgetBaskets()[i]);
  return out;
}

void checkBudgetPercents(const BudgetPercents& percents) {
  long total = 0;
  for (std::size_t i = 0; i < percents.size(); ++i) {
    double p = percents[i];
    if (!(p >= 0 && p <= 100) || std::trunc(p) != p)
      throw std::invalid_argument("L’objectif « " + std::string(budgetBaskets()[i]) +
                                  " » doit être un nombre entier de 0 à 100.");
    total += static_cast<long>(p);
  }
  if (total != 100)
    throw std::invalid_argument("Le total des objectifs doit être de 100 % (il est de " + std::to_string(total) +
                                " %).");
}

json::Object ciblesWithPercents(const BudgetConfig& config, const BudgetPercents& percents) {
  json::Value cibles{json::Object{}};
  if (const json::Value* current = config.value.find("cibles"); current && current->isObject()) cibles = *current;
  for (std::size_t i = 0; i < percents.size(); ++i) cibles.set(budgetBaskets()[i], percents[i]);
  return std::move(cibles.asObject());
}

}  // namespace fendix
