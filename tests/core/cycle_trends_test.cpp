/*
 * Checks the figures of several cycles in a row and the JSON view the dashboard draws from them. A
 * large shuffled ledger is used to compare cycleTrends with computeCycleStats called cycle by
 * cycle, so the two must keep adding amounts in the same order. Small hand-made ledgers then go
 * through trendsView, where shares, averages, axes and colours can be worked out by hand. Cycles
 * come oldest first in both results, the reverse of listCycles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "core/cycle_trends.h"
#include "core/cycles.h"
#include "core/trends_view.h"
#include "tests/support/make_transaction.h"

namespace fendix {
namespace {

using test::make;

LedgerSnapshot oddLedger() {
  // Binary mode and istreambuf_iterator pass the bytes on untouched; istream_iterator would skip
  // white space, even inside JSON strings.
  std::ifstream in(std::string(FENDIX_TEST_DATA_DIR) + "/odd-ledger.json", std::ios::binary);
  return parseSnapshotJson(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The odd ledger's records (tombstones, text amounts, unknown baskets, refunds) spread
// over 30 months, plus labels no month name orders, all shuffled so no cycle comes in
// one run.
std::vector<Transaction> manyOddCycles() {
  LedgerSnapshot odd = oddLedger();
  std::vector<Transaction> list;
  for (int k = 0; k < 30; ++k) {
    char date[16];
    // k runs from January 2022 (0) to June 2024 (29). Day 10 lies before the 27th, so each date is
    // labelled with its own month.
    std::snprintf(date, sizeof date, "%04d-%02d-10", 2022 + k / 12, k % 12 + 1);
    for (const Transaction& t : odd.transactions) {
      // k % 7 == 3 holds for 3, 10, 17 and 24, so four months lose their income and take the path
      // without a base for rates.
      if (t.isForeign() || (k % 7 == 3 && t.panier == "Revenus")) continue;  // some cycles without income
      Transaction copy = t;
      // Only the label and the amount change. The copies keep their original ids and dates, so a
      // grouping by anything but the cycle label would mix the months.
      copy.cycle = cycleLabel(date);
      // The factor from 1 to 4 and the added cents make the months differ, so swapped cycles show
      // up. Most such amounts are inexact in binary, so sums taken in another order can differ in
      // the last bits.
      copy.montant = t.montant * (1 + k % 4) + 0.01 * k;
      list.push_back(std::move(copy));
    }
  }
  for (const char* odd : {"Import ancien", "2023 Mars", "2025 sans mois"})
    list.push_back(make({.id = odd, .montant = -12.5, .panier = "Envie", .cycle = odd}));
  // The seed is fixed, so the order repeats from run to run. The standard leaves the shuffle's
  // algorithm open, so another standard library may give a different order.
  std::shuffle(list.begin(), list.end(), std::mt19937(11));
  return list;
}

void expectSame(const CycleStats& a, const CycleStats& b) {
  SCOPED_TRACE(b.cycle);
  EXPECT_EQ(a.cycle, b.cycle);
  const double pairs[][2] = {{a.revenus, b.revenus},       {a.besoin, b.besoin},
                             {a.envie, b.envie},           {a.dev, b.dev},
                             {a.depenses, b.depenses},     {a.impots, b.impots},
                             {a.epargneBrute, b.epargneBrute}, {a.utilisationEpargne, b.utilisationEpargne},
                             {a.epargneNette, b.epargneNette}, {a.capacite, b.capacite},
                             {a.tauxEpargne, b.tauxEpargne}, {a.solde, b.solde}};
  // EXPECT_EQ on doubles allows no tolerance, and a NaN on both sides would fail, since NaN never
  // equals itself.
  for (const auto& [x, y] : pairs) EXPECT_EQ(x, y);  // bit for bit: same sums in the same order
  EXPECT_EQ(a.nbTransactions, b.nbTransactions);
  // A failed ASSERT leaves this helper only, before the loop can index past the shorter list; the
  // caller goes on to the next cycle.
  ASSERT_EQ(a.budget.size(), b.budget.size());
  for (std::size_t i = 0; i < a.budget.size(); ++i) {
    EXPECT_EQ(a.budget[i].panier, b.budget[i].panier);
    EXPECT_EQ(a.budget[i].reel, b.budget[i].reel);
    EXPECT_EQ(a.budget[i].cibleEur, b.budget[i].cibleEur);
    EXPECT_EQ(a.budget[i].ecart, b.budget[i].ecart);
    EXPECT_EQ(a.budget[i].reelPct, b.budget[i].reelPct);
    EXPECT_EQ(a.budget[i].bon, b.budget[i].bon);
  }
}

TEST(CycleTrends, EveryCycleHasTheFiguresOfComputeCycleStats) {
  std::vector<Transaction> list = manyOddCycles();
  // One target is given as text and Développement has none. Both functions get the same
  // configuration, so they must read such entries alike.
  BudgetConfig config{json::parse(R"({"cibles":{"Besoin":40,"Envie":"20","Épargne":25}})")};
  std::vector<std::string> cycles = listCycles(list);
  // 30 months plus the three labels that name no known month.
  ASSERT_EQ(cycles.size(), 33u);
  // A count of 0 gives an empty result, 1 the newest cycle alone, and 1000 is capped at the 33
  // that exist. With three cycles, trends[0] is compared with cycles[2] and trends[2] with
  // cycles[0].
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, kTrendCycles, cycles.size(), std::size_t{1000}}) {
    SCOPED_TRACE(count);
    std::vector<CycleStats> trends = cycleTrends(list, config, count);
    ASSERT_EQ(trends.size(), std::min(count, cycles.size()));
    for (std::size_t i = 0; i < trends.size(); ++i)  // oldest first: listCycles read backwards
      expectSame(trends[i], computeCycleStats(list, cycles[trends.size() - 1 - i], config));
  }
}

// Both helpers need the key to be present: find returns a null pointer for an absent one, and they
// dereference it directly.
std::string text(const json::Value& v, std::string_view key) { return v.find(key)->asString(); }
// This returns a reference, so the value passed in must outlive its use; the tests keep the whole
// view in a local for that reason.
const json::Array& array(const json::Value& v, std::string_view key) { return v.find(key)->asArray(); }

TEST(TrendsView, FiguresAveragesAndAxesAsTheDashboardWritesThem) {
  std::vector<Transaction> list = {
      // 2023 décembre: 2000 in, 1100 out, 300 net saved (15%)
      make({.id = "a1", .date = "2023-12-01", .montant = 2000, .panier = "Revenus"}),
      make({.id = "a2", .date = "2023-12-02", .montant = -700, .panier = "Besoin"}),
      make({.id = "a3", .date = "2023-12-03", .montant = -300, .panier = "Envie"}),
      make({.id = "a4", .date = "2023-12-04", .montant = -100, .panier = "Développement"}),
      make({.id = "a5", .date = "2023-12-05", .montant = -500, .panier = "Épargne"}),
      make({.id = "a6", .date = "2023-12-06", .montant = 200, .panier = "Hors budget", .sousCategorie = "Utilisation épargne"}),
      // 2024 janvier: 3000 in, 1000 of Besoin, 900 saved (30%)
      make({.id = "b1", .date = "2024-01-01", .montant = 3000, .panier = "Revenus"}),
      make({.id = "b2", .date = "2024-01-02", .montant = -1000, .panier = "Besoin"}),
      make({.id = "b3", .date = "2024-01-03", .montant = -900, .panier = "Épargne"}),
      // 2024 février: no income, 40 € of Envie
      make({.id = "c1", .date = "2024-02-01", .montant = -40, .panier = "Envie"}),
      // older than what is shown
      make({.id = "z", .date = "2023-11-01", .montant = 99999, .panier = "Revenus"}),
  };
  // Three of the four cycles are asked for. November's 99999 would upset the averages and the
  // money axis if it slipped in.
  json::Value v = trendsView(list, BudgetConfig::defaults(), 3);
  EXPECT_EQ(v.find("count")->asNumber(), 3);
  const json::Array& cycles = array(v, "cycles");
  ASSERT_EQ(cycles.size(), 3u);
  EXPECT_EQ(text(cycles[0], "cycle"), "2023 décembre");
  EXPECT_EQ(text(cycles[0], "month"), "déc.");
  EXPECT_EQ(text(cycles[0], "year"), "2023");
  EXPECT_EQ(text(cycles[1], "month"), "janv.");
  EXPECT_EQ(text(cycles[1], "year"), "2024");
  EXPECT_EQ(text(cycles[2], "year"), "");  // same year as the cycle before
  // Thousands are separated by the narrow no-break space U+202F; an ordinary space would not
  // compare equal.
  EXPECT_EQ(text(cycles[0], "income"), "2\u202f000 €");
  EXPECT_EQ(text(cycles[0], "expenses"), "1\u202f100 €");
  EXPECT_EQ(text(*cycles[0].find("net"), "text"), "+300 €");
  EXPECT_EQ(text(*cycles[0].find("rate"), "text"), "15%");
  EXPECT_EQ(text(*cycles[0].find("rate"), "color"), "--color-warning");
  EXPECT_EQ(text(*cycles[1].find("rate"), "color"), "--color-positive");
  // The view gives the rate in percent, 900 of 3000 as 30, where CycleStats holds a fraction such
  // as 0.15.
  EXPECT_EQ(cycles[1].find("taux")->asNumber(), 30);
  const json::Value& besoin = array(cycles[1], "paniers")[0];
  EXPECT_EQ(text(besoin, "shareText"), "33%");
  EXPECT_EQ(text(besoin, "targetText"), "35%");
  // The target in euros follows each cycle's own income: 35 % of 3000 is 1050.
  EXPECT_EQ(text(besoin, "amounts"), "1\u202f000 € / 1\u202f050 €");
  // Without income there is no share; it does not set the scale.
  const json::Value& envie = array(cycles[2], "paniers")[1];
  EXPECT_EQ(text(envie, "shareText"), "—");
  EXPECT_TRUE(envie.find("share")->isNull());
  EXPECT_EQ(v.find("shareAxis")->find("max")->asNumber(), 40);  // janvier's 33 % and the targets

  const json::Value& average = *v.find("average");
  EXPECT_EQ(text(average, "title"), "Moyenne sur 3 cycles");
  // (2000 + 3000 + 0) / 3. The cycle without income still counts in the divisor.
  EXPECT_EQ(text(average, "income"), "1\u202f667 €");
  EXPECT_EQ(text(*average.find("net"), "text"), "+400 €");
  // The mean of 15, 30 and 0 % would be 15 %.
  EXPECT_EQ(text(*average.find("rate"), "text"), "24%");  // 400 € of 1667 €, not the mean of the rates
  EXPECT_EQ(text(array(average, "paniers")[1], "shareText"), "7%");  // 113 € of 1667 €: février's 4000 % weighs nothing
  const json::Array& paniers = array(average, "paniers");
  // Besoin stands at 700 of 700, 1000 of 1050, then 0 of 0; reaching the target exactly is still
  // on track.
  EXPECT_EQ(text(*paniers[0].find("offTrack"), "text"), "Dans la cible sur 3 cycles");
  EXPECT_EQ(text(*paniers[1].find("offTrack"), "text"), "1 sur 3 cycles hors cible");  // février: 40 € of 0 €
  // Épargne must reach its target, and it falls short in December (300 of 700) and in January (900
  // of 1050).
  EXPECT_EQ(text(*paniers[3].find("offTrack"), "color"), "--color-negative");

  // Money from 0 to 3000 in steps of 1000; the rate on the same four lines.
  auto ticks = [&](std::string_view axis) {
    std::vector<std::string> out;
    for (const json::Value& t : array(*v.find(axis), "ticks")) out.push_back(text(t, "text"));
    return out;
  };
  EXPECT_EQ(ticks("moneyAxis"), (std::vector<std::string>{"0 €", "1\u202f000 €", "2\u202f000 €", "3\u202f000 €"}));
  EXPECT_EQ(ticks("rateAxis"), (std::vector<std::string>{"0%", "10%", "20%", "30%"}));
}

// A share of no income, or of refunds booked as income, means nothing: "—", never
// thousands of percent; a target of 17.5 % is written with its decimal.
TEST(TrendsView, SharesWithoutPositiveIncomeAreDashes) {
  std::vector<Transaction> list = {
      make({.id = "a1", .date = "2024-01-01", .montant = -1596.64, .panier = "Besoin"}),
      make({.id = "b1", .date = "2024-02-01", .montant = -100, .panier = "Revenus"}),
      make({.id = "b2", .date = "2024-02-02", .montant = -1008, .panier = "Besoin"}),
      make({.id = "c1", .date = "2024-03-01", .montant = 1000, .panier = "Revenus"}),
      make({.id = "c2", .date = "2024-03-02", .montant = -175, .panier = "Besoin"}),
  };
  BudgetConfig config{json::parse(R"({"cibles":{"Besoin":17.5,"Envie":30,"Développement":20,"Épargne":32.5}})")};
  json::Value v = trendsView(list, config, 3);
  const json::Array& cycles = array(v, "cycles");
  ASSERT_EQ(cycles.size(), 3u);
  // January has no income at all and February a negative one. Both must give a dash and a null
  // share, even for baskets without any movement.
  for (std::size_t c : {0, 1})
    for (const json::Value& basket : array(cycles[c], "paniers")) {
      EXPECT_EQ(text(basket, "shareText"), "—") << text(cycles[c], "cycle");
      EXPECT_TRUE(basket.find("share")->isNull());
    }
  const json::Value& besoin = array(cycles[2], "paniers")[0];
  // Only the text is rounded, 17.5 to 18 %; the number keeps its decimal, so a chart can still
  // place it exactly on the target.
  EXPECT_EQ(text(besoin, "shareText"), "18%");
  EXPECT_EQ(besoin.find("share")->asNumber(), 17.5);
  EXPECT_EQ(text(besoin, "targetText"), "17,5%");
  EXPECT_EQ(text(array(cycles[2], "paniers")[3], "targetText"), "32,5%");
  // The mean cycle has income: its shares are of that mean.
  EXPECT_EQ(text(array(*v.find("average"), "paniers")[0], "shareText"), "309%");
}

TEST(TrendsView, NegativeFiguresWidenBothAxesBelowZero) {
  std::vector<Transaction> list = {
      make({.id = "r", .date = "2024-01-01", .montant = 1000, .panier = "Revenus"}),
      make({.id = "u", .date = "2024-01-02", .montant = 400, .panier = "Hors budget", .sousCategorie = "Utilisation épargne"}),
      make({.id = "x", .date = "2024-02-01", .montant = -50, .panier = "Revenus"}),  // a refund only
  };
  json::Value v = trendsView(list, BudgetConfig::defaults());
  const json::Value& money = *v.find("moneyAxis");
  const json::Value& rate = *v.find("rateAxis");
  EXPECT_LT(money.find("min")->asNumber(), 0);
  EXPECT_LE(rate.find("min")->asNumber(), -40);  // −400 € of net savings on 1000 €
  // Both scales share the same grid lines, so when one gains a line below zero the other must gain
  // it too.
  EXPECT_EQ(array(money, "ticks").size(), array(rate, "ticks").size());
  EXPECT_GE(money.find("min")->asNumber(), -1000);  // one grid line below zero, not four
  EXPECT_EQ(text(*array(v, "cycles")[0].find("net"), "color"), "--color-negative");
}

TEST(TrendsView, EmptyLedgerHasNoCycles) {
  json::Value v = trendsView({}, BudgetConfig::defaults());
  EXPECT_EQ(v.find("count")->asNumber(), 0);
  // The key is left out altogether, not set to an empty array, so a reader has to look at the
  // count first.
  EXPECT_EQ(v.find("cycles"), nullptr);
}

}  // namespace
}  // namespace fendix
