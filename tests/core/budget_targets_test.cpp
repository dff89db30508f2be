#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/budget_targets.h"

namespace fendix {
namespace {

std::string refusal(const BudgetPercents& p) {
  try {
    checkBudgetPercents(p);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(BudgetTargets, WholePercentsAddingUpToAHundred) {
  const double nan = std::nan("");
  const struct {
    BudgetPercents percents;
    std::string message;
  } cases[] = {
      {{35, 20, 10, 35}, ""},
      {{100, 0, 0, 0}, ""},
      {{35, 20, 10, 34}, "Le total des objectifs doit être de 100 % (il est de 99 %)."},
      {{35.5, 20, 10, 34.5}, "L’objectif « Besoin » doit être un nombre entier de 0 à 100."},
      {{35, -5, 35, 35}, "L’objectif « Envie » doit être un nombre entier de 0 à 100."},
      {{0, 0, 101, -1}, "L’objectif « Développement » doit être un nombre entier de 0 à 100."},
      {{35, 20, 10, nan}, "L’objectif « Épargne » doit être un nombre entier de 0 à 100."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.percents), c.message);
}

TEST(BudgetTargets, ReplacesTheFourAndKeepsOtherTargetsInPlace) {
  BudgetConfig config{json::parse(R"({"cibles":{"Impôts":5,"Envie":"vingt","Besoin":40},"theme":"x"})")};
  EXPECT_EQ(budgetPercents(config), (BudgetPercents{40, 0, 0, 0}));
  json::Object cibles = ciblesWithPercents(config, {50, 20, 10, 20});
  EXPECT_EQ(json::write(json::Value(cibles)),
            json::write(json::parse(
                R"({"Impôts":5,"Envie":20,"Besoin":50,"Développement":10,"Épargne":20})")));
}

}  // namespace
}  // namespace fendix
