/*
 * Checks the rules for the four budget targets at three points: percentages given as numbers, text
 * typed into the dialog, and the targets stored in a ledger's configuration. Each target has to
 * lie between 0 and 100 with at most one decimal, and the four have to make exactly 100. The
 * expected texts are the French messages a user sees, compared whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/budget_targets.h"

namespace fendix {
namespace {

// Turns the exception into its message, or "" when the percentages are accepted, so that one table
// can hold both outcomes. Another exception type would pass through and fail the test.
std::string refusal(const BudgetPercents& p) {
  try {
    checkBudgetPercents(p);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(BudgetTargets, PercentsToOneDecimalAddingUpToAHundred) {
  const double nan = std::nan("");
  const std::string besoin = "L’objectif « Besoin » doit être un nombre de 0 à 100, avec au plus une décimale.";
  // Some refused rows do add up to 100, such as 35.25 + 20 + 10 + 34.75, so only the check of the
  // single target can refuse them. In {0, 0, 101, -1} two targets are wrong and the message names
  // the first.
  const struct {
    BudgetPercents percents;
    std::string message;
  } cases[] = {
      {{35, 20, 10, 35}, ""},
      {{100, 0, 0, 0}, ""},
      {{17.5, 30, 20, 32.5}, ""},
      {{33.3, 33.3, 33.3, 0.1}, ""},  // tenths add up exactly, whatever the doubles do
      {{35, 20, 10, 34}, "Le total doit faire 100 % ; il fait 99 %"},
      {{17.5, 20, 10, 40}, "Le total doit faire 100 % ; il fait 87,5 %"},
      {{35.25, 20, 10, 34.75}, besoin},
      {{35, -5, 35, 35}, "L’objectif « Envie » doit être un nombre de 0 à 100, avec au plus une décimale."},
      {{0, 0, 101, -1}, "L’objectif « Développement » doit être un nombre de 0 à 100, avec au plus une décimale."},
      {{35, 20, 10, nan}, "L’objectif « Épargne » doit être un nombre de 0 à 100, avec au plus une décimale."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.percents), c.message);
}

// The dialog's fields are read as amounts are, to one decimal; the total is written in French.
TEST(BudgetTargets, TypedTargetsGiveTheTotalAndWhatIsWrong) {
  EXPECT_EQ(readTargetPercent("17,5"), 17.5);
  EXPECT_EQ(readTargetPercent("17.5"), 17.5);
  EXPECT_EQ(readTargetPercent(" 40 "), 40);
  // A second decimal is accepted when it is zero, as the value still has one; "17,25" below is
  // refused.
  EXPECT_EQ(readTargetPercent("17,50"), 17.5);
  for (const char* bad : {"17,25", "-5", "100,5", "", "vingt", "1,250"}) EXPECT_FALSE(readTargetPercent(bad)) << bad;

  json::Value view = typedTargetsView({"17,5", "20", "10", "40"});
  EXPECT_EQ(json::write(view), json::write(json::parse(
                                   R"({"ok":false,"totalOk":false,"invalid":[],"total":"Le total doit faire 100 % ; il fait 87,5 %","problem":""})")));
  view = typedTargetsView({"17,5", "30", "20", "32.5"});
  EXPECT_EQ(json::write(view), json::write(json::parse(R"({"ok":true,"totalOk":true,"invalid":[],"total":"Total : 100 %","problem":""})")));
  view = typedTargetsView({"17,55", "30", "", "32,5"});
  // Fields that do not read count as nothing in the total: 30 + 32.5 = 62.5. Both are listed as
  // invalid, while `problem` speaks of the first alone.
  EXPECT_EQ(json::write(*view.find("invalid")), json::write(json::parse(R"(["besoin","developpement"])")));
  EXPECT_EQ(view.find("total")->asString(), "Le total doit faire 100 % ; il fait 62,5 %");
  EXPECT_EQ(view.find("problem")->asString(),
            "L’objectif « Besoin » doit être un nombre de 0 à 100, avec au plus une décimale.");
  EXPECT_FALSE(view.find("ok")->asBool());
  // 100 from fields that do not all read is still no budget.
  view = typedTargetsView({"100", "x", "0", "0"});
  // "x" adds nothing to the 100, so the total is right while the whole is still refused; a caller
  // has to go by `ok`.
  EXPECT_TRUE(view.find("totalOk")->asBool());
  EXPECT_FALSE(view.find("ok")->asBool());
}

TEST(BudgetTargets, ReplacesTheFourAndKeepsOtherTargetsInPlace) {
  BudgetConfig config{json::parse(R"({"cibles":{"Impôts":5,"Envie":"vingt","Besoin":40},"theme":"x"})")};
  // "vingt" is not a number and two targets are absent, so all three read as 0; "Impôts" is not
  // one of the four and is left out.
  EXPECT_EQ(budgetPercents(config), (BudgetPercents{40, 0, 0, 0}));
  json::Object cibles = ciblesWithPercents(config, {50, 20, 10, 20});
  // Compared as written text, so order counts: "Envie" and "Besoin" get new values where they
  // stood, and the two that were absent go to the end.
  EXPECT_EQ(json::write(json::Value(cibles)),
            json::write(json::parse(
                R"({"Impôts":5,"Envie":20,"Besoin":50,"Développement":10,"Épargne":20})")));
}

}  // namespace
}  // namespace fendix
