/*
 * Checks the JSON values that dashboardView and historyView build from a list of movements. Each
 * test passes the current date or the row range itself, so nothing depends on the clock, then
 * looks members up by key. Amounts are compared as finished text and colours as variable names.
 */
#include <gtest/gtest.h>

#include "core/ledger_views.h"
#include "tests/support/make_transaction.h"

namespace fendix {
namespace {

using test::make;

// The key must be present: find gives a null pointer for an absent one, and it is dereferenced
// here unchecked.
std::string text(const json::Value& v, std::string_view key) { return v.find(key)->asString(); }

TEST(DashboardView, EmptyLedgerOffersOnlyTheAutomaticCycle) {
  // With no movement at all the cycle still comes from the date passed in: 27 March already
  // belongs to April's cycle.
  json::Value v = dashboardView({}, BudgetConfig::defaults(), "", "2024-03-27");
  EXPECT_TRUE(v.find("cycles")->asArray().empty());
  EXPECT_EQ(text(v, "autoLabel"), "2024 avril (auto)");
  EXPECT_EQ(text(v, "subtitle"), "Cycle 2024 avril · 0 mouvement");
  EXPECT_TRUE(v.find("empty")->asBool());
  EXPECT_EQ(v.find("budget"), nullptr);
}

TEST(DashboardView, FiguresColoursBarsAndRecentMovements) {
  std::vector<Transaction> list;
  // Seven times 130 is 910 against an income of 700, or 130 %. With the income that makes eight
  // movements in March, and more than the five that recent keeps.
  for (int i = 0; i < 7; ++i)
    list.push_back(make({.id = "b" + std::to_string(i), .date = "2024-03-0" + std::to_string(i + 1), .montant = -130, .panier = "Besoin"}));
  list.push_back(make({.id = "r", .date = "2024-03-01", .montant = 700, .panier = "Revenus"}));
  list.push_back(make({.id = "old", .date = "2024-02-01", .montant = -5}));
  BudgetConfig config{json::parse(R"({"cibles":{"Besoin":35,"Envie":0}})")};

  json::Value v = dashboardView(list, config, "", "2024-03-10");
  EXPECT_EQ(text(v, "subtitle"), "Cycle 2024 mars · 8 mouvements");
  EXPECT_EQ(text(*v.find("netSavings"), "color"), "--color-positive");  // +0 €
  const json::Array& budget = v.find("budget")->asArray();
  EXPECT_EQ(budget[0].find("barPct")->asNumber(), 100);  // 910 € of 700 € of income: clamped
  EXPECT_EQ(text(budget[0], "gapColor"), "--color-negative");
  EXPECT_EQ(budget[1].find("targetPct")->asNumber(), 0);
  const json::Array& lines = v.find("cycleLines")->asArray();
  ASSERT_EQ(lines.size(), 4u);  // no taxes line
  // This line takes the U+2212 minus even on zero, while the recent amounts below use a plain
  // hyphen.
  EXPECT_EQ(text(lines[2], "text"), "\u22120 €");
  EXPECT_EQ(v.find("recent")->asArray().size(), 5u);
  EXPECT_EQ(text(v.find("recent")->asArray()[0], "amount"), "-130,00 €");

  json::Value older = dashboardView(list, config, "2024 février", "2024-03-10");
  EXPECT_EQ(text(older, "autoLabel"), "2024 février (auto)");
  EXPECT_EQ(text(older, "subtitle"), "Cycle 2024 février · 1 mouvement");
}

TEST(HistoryView, SendsTheRowsInViewInOrder) {
  std::vector<Transaction> list = {make({.id = "a", .date = "2024-03-01", .montant = -80}),
                                   make({.id = "b", .date = "2024-03-03", .montant = 50}),
                                   make({.id = "c", .date = "2024-03-02", .montant = -10})};
  // By size the order is a (80), b (50), c (10). Starting at row 1 skips a, and the 5 reaching
  // past the end is cut to the rows there are; total still counts all three.
  json::Value v = historyView(list, HistoryOrder{}.choose(HistoryKey::Montant), 1, 5);
  EXPECT_EQ(v.find("total")->asNumber(), 3);
  EXPECT_EQ(text(v, "key"), "montant");
  const json::Array& rows = v.find("rows")->asArray();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(text(rows[0], "id"), "b");
  EXPECT_EQ(text(rows[0], "amountColor"), "--color-positive");
  EXPECT_EQ(text(rows[1], "id"), "c");
  EXPECT_TRUE(historyView(list, {}, 10, 5).find("rows")->asArray().empty());
}

}  // namespace
}  // namespace fendix
