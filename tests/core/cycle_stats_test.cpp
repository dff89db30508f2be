/*
 * Checks the figures of one budget cycle, from raw movements to the texts shown for them.
 * computeCycleStats sums the movements that carry a given cycle label, and presentCycleStats and
 * the budget row helpers turn the result into labels and amounts. Other tests cover missing or
 * extreme incomes, the cycle chosen for a given day and the latest movements. Movements that name
 * no cycle rely on the one that make supplies.
 */
#include <gtest/gtest.h>

#include "core/cycle_stats.h"
#include "tests/support/make_transaction.h"

namespace fendix {
namespace {

using test::make;

// One movement for each role: income, three kinds of spending, money put aside, money taken back
// from savings and a plain transfer. Money leaving the account is negative, savings deposits
// included.
std::vector<Transaction> typicalCycle() {
  return {
      make({.id = "1", .montant = 2000, .panier = "Revenus", .sousCategorie = "Salaire"}),
      make({.id = "2", .montant = -700, .panier = "Besoin"}),
      make({.id = "3", .montant = -300, .panier = "Envie"}),
      make({.id = "4", .montant = -100, .panier = "Développement"}),
      make({.id = "5", .montant = -500, .panier = "Épargne"}),
      make({.id = "6", .montant = 200, .panier = "Hors budget", .sousCategorie = "Utilisation épargne"}),
      make({.id = "7", .montant = -50, .panier = "Hors budget", .sousCategorie = "Transfert"}),
  };
}

TEST(CycleStats, EveryFigureOfATypicalCycle) {
  CycleStats s = computeCycleStats(typicalCycle(), "2024 mars", BudgetConfig::defaults());
  EXPECT_EQ(s.revenus, 2000);
  // 700 + 300 + 100. Savings and "Hors budget" movements are not spending.
  EXPECT_EQ(s.depenses, 1100);
  EXPECT_EQ(s.epargneBrute, 500);
  EXPECT_EQ(s.utilisationEpargne, 200);
  // 500 put aside less 200 taken back; the rate below is this net figure over income, 300 / 2000.
  EXPECT_EQ(s.epargneNette, 300);
  EXPECT_EQ(s.capacite, 900);
  EXPECT_DOUBLE_EQ(s.tauxEpargne, 0.15);
  // The balance adds up every movement, the transfer included: 2000 - 700 - 300 - 100 - 500 + 200
  // - 50. The transfer shows up in no other amount, only here and in the count of 7.
  EXPECT_EQ(s.solde, 550);
  EXPECT_EQ(s.nbTransactions, 7);
  struct Row {
    const char* panier;
    double reel, cible, ecart, reelPct;
    bool bon;
  };
  // Targets are 35, 20, 10 and 35 % of the 2000 of income, and the gap is actual minus target. A
  // spending basket is good at or below its target, as Besoin is at exactly 700. Épargne works the
  // other way: 300 of 700 falls short. Its actual figure is the net saving, not the 500 put aside.
  const Row rows[] = {{"Besoin", 700, 700, 0, 35, true},
                      {"Envie", 300, 400, -100, 15, true},
                      {"Développement", 100, 200, -100, 5, true},
                      {"Épargne", 300, 700, -400, 15, false}};
  ASSERT_EQ(s.budget.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].panier);
    EXPECT_EQ(s.budget[i].panier, rows[i].panier);
    EXPECT_EQ(s.budget[i].reel, rows[i].reel);
    EXPECT_EQ(s.budget[i].cibleEur, rows[i].cible);
    EXPECT_EQ(s.budget[i].ecart, rows[i].ecart);
    EXPECT_EQ(s.budget[i].reelPct, rows[i].reelPct);
    EXPECT_EQ(s.budget[i].bon, rows[i].bon);
  }
  CycleDisplay d = presentCycleStats(s);
  EXPECT_EQ(d.tauxLabel, "Taux d'épargne 15%");
  EXPECT_EQ(savingsRateBand(s.tauxEpargne), RateBand::Middling);
  EXPECT_EQ(d.figures[0], (std::pair<std::string, std::string>{"Épargne nette · ce cycle", "+300 €"}));
  EXPECT_EQ(d.figures[6].second, "\u2212200 €");
  EXPECT_FALSE(d.showImpots);
  EXPECT_EQ(budgetRowAmounts(s.budget[1]), "300 € / 400 €");
  EXPECT_EQ(budgetRowGap(s.budget[1]), "\u2212100 €");
}

TEST(CycleStats, OnlyTheCyclesVisibleMovementsCountAndOddOnesOnlyInTheBalance) {
  std::vector<Transaction> list = {
      make({.id = "a", .montant = -200, .panier = "Besoin"}),
      make({.id = "b", .montant = 30, .panier = "Besoin"}),
      make({.id = "c", .montant = -80, .panier = "Impôts"}),
      make({.id = "d", .montant = -10, .panier = "Non catégorisé"}),
      make({.id = "e", .montant = -5, .panier = "Besion"}),
      make({.id = "f", .date = "2024-02-10", .montant = -999, .panier = "Besoin", .cycle = "2024 mars"}),
      make({.id = "g", .date = "2024-03-10", .montant = -999, .panier = "Besoin", .cycle = "2024 avril"}),
      make({.id = "h", .montant = -999, .panier = "Besoin"}),
      transactionFromJson(json::parse(R"({"id":"i","cycle":"2024 mars","montant":"12","panier":"Besoin"})")),
  };
  // Index 7 is "h", so inserting an entry above it would delete another movement.
  list[7].setDeletedAt("2024-03-11T00:00:00.000Z");
  CycleStats s = computeCycleStats(list, "2024 mars", BudgetConfig::defaults());
  // 200 - 30 + 999. The 999 comes from "f", dated in February but labelled "2024 mars"; "g" has a
  // March date but the April label, and "h" is deleted.
  EXPECT_EQ(s.besoin, 1169);  // refund offsets within the basket; the date plays no part
  EXPECT_EQ(s.impots, 80);
  // The uncategorised 10 and the misspelt basket's 5 enter here though no basket total holds them,
  // so the balance still accounts for all the money that moved.
  EXPECT_EQ(s.solde, -200 + 30 - 80 - 10 - 5 - 999);
  EXPECT_EQ(s.nbTransactions, 7);  // the text amount counts as a movement of 0
  EXPECT_TRUE(presentCycleStats(s).showImpots);
}

TEST(CycleStats, NoOrNegativeIncome) {
  std::vector<Transaction> list = {make({.montant = -150.4, .panier = "Envie"})};
  CycleStats s = computeCycleStats(list, "2024 mars", BudgetConfig::defaults());
  // With no income the rate is set to 0 instead of dividing by zero.
  EXPECT_EQ(s.tauxEpargne, 0);
  EXPECT_EQ(s.budget[1].cibleEur, 0);
  EXPECT_EQ(s.budget[1].reelPct, 15040);  // base 1 € without income
  list.push_back(make({.montant = -100, .panier = "Revenus"}));
  s = computeCycleStats(list, "2024 mars", BudgetConfig::defaults());
  EXPECT_EQ(s.tauxEpargne, 0);
  // Targets follow the income below zero, 35 % of -100, while the savings rate stays at 0.
  EXPECT_EQ(s.budget[0].cibleEur, -35);
  BudgetConfig partial{json::parse(R"({"cibles":{"Besoin":50}})")};
  // A basket the configuration does not name, here Développement, gets a target of 0 % and not its
  // default share.
  EXPECT_EQ(computeCycleStats(list, "2024 mars", partial).budget[2].ciblePct, 0);
}

// Tiny incomes and huge amounts give rates no integer holds: the label prints the
// rounded rate as JavaScript prints a number (the expected texts come from node).
TEST(CycleStats, SavingsRateLabelOfExtremeRates) {
  struct Case {
    double revenus;
    std::vector<double> epargne, utilisation;
    const char* label;
  };
  // Savings go in as negative amounts and withdrawals as positive ones. Plain digits are used
  // below 1e21, so 1e18 saved on 1 € prints 1e20 % in full, while ten times more switches to the
  // exponent form. With an income of 5e-324, the smallest positive double, the division itself
  // overflows to infinity.
  const Case cases[] = {
      {3, {-1}, {}, "Taux d'épargne 33%"},
      {1, {-0.004}, {}, "Taux d'épargne 0%"},
      {1, {0}, {0.004}, "Taux d'épargne 0%"},  // -0 prints as 0
      {1, {-1e18}, {}, "Taux d'épargne 100000000000000000000%"},
      {1, {-1e19}, {}, "Taux d'épargne 1e+21%"},
      {1e-300, {-500}, {}, "Taux d'épargne 5e+304%"},
      {1, {}, {1e300}, "Taux d'épargne -1e+302%"},
      {5e-324, {-1e10}, {}, "Taux d'épargne Infinity%"},
      {1, {-1e308, -1e308}, {1e308, 1e308}, "Taux d'épargne NaN%"},  // ∞ − ∞
  };
  for (const Case& c : cases) {
    std::vector<Transaction> list = {make({.montant = c.revenus, .panier = "Revenus"})};
    for (double m : c.epargne) list.push_back(make({.montant = m, .panier = "Épargne"}));
    for (double m : c.utilisation)
      list.push_back(make({.montant = m, .panier = "Hors budget", .sousCategorie = "Utilisation épargne"}));
    EXPECT_EQ(presentCycleStats(computeCycleStats(list, "2024 mars", BudgetConfig::defaults())).tauxLabel, c.label)
        << c.label;
  }
}

TEST(CycleStats, AutomaticCycleChoice) {
  std::vector<Transaction> list = {make({.date = "2024-02-10"}), make({.date = "2024-03-10"})};
  EXPECT_EQ(automaticCycle(list, "2024-03-27"), "2024 mars");  // 2024 avril has nothing
  EXPECT_EQ(automaticCycle(list, "2024-02-27"), "2024 mars");
  // The current cycle wins as soon as it has movements, even though a newer one exists in the
  // list.
  EXPECT_EQ(automaticCycle(list, "2024-02-01"), "2024 février");
  // With no movements at all there is nothing to fall back on, so the day's own cycle is kept: the
  // 27th already belongs to April.
  EXPECT_EQ(automaticCycle({}, "2024-03-27"), "2024 avril");
}

TEST(CycleStats, RecentMovementsLatestFiveByDateThenId) {
  std::vector<Transaction> list = {
      make({.id = "a", .date = "2024-03-01"}), make({.id = "b", .date = "2024-03-05"}),
      make({.id = "c", .date = "2024-03-05"}), make({.id = "d", .date = "2024-03-03"}),
      make({.id = "e", .date = "2024-03-20"}), make({.id = "f", .date = "2024-03-04"}),
      make({.id = "g", .date = "2024-04-01"}),
  };
  std::vector<std::string> ids;
  for (std::size_t i : recentMovements(list, "2024 mars")) ids.push_back(list[i].id);
  // The function returns positions in the list, not copies. On an equal date the greater id comes
  // first, so "c" precedes "b"; "a" is the sixth and drops out, and "g" belongs to April.
  EXPECT_EQ(ids, (std::vector<std::string>{"e", "c", "b", "f", "d"}));
}

}  // namespace
}  // namespace fendix
