/*
 * Builds the JSON that the page draws from a list of transactions. dashboardView settles which
 * cycle to show, passes it through computeCycleStats and then presentCycleStats, and pairs the
 * resulting numbers with formatted text and a CSS variable name. historyView sorts first and hands
 * the order to historyRows, which cuts out one window. Both views build their list rows with
 * movementRow, so a movement looks the same in the recent list and in the history. Nothing is kept
 * between calls here: a view depends on its arguments.
 */
#include "core/ledger_views.h"

#include <algorithm>

#include "core/cycle_stats.h"
#include "core/cycles.h"
#include "core/money_format.h"

namespace fendix {
namespace {

constexpr std::string_view kPositive = "--color-positive";
constexpr std::string_view kNegative = "--color-negative";
constexpr std::string_view kInk = "--color-ink";

json::Value figure(std::string text, std::string_view color) {
  return json::Object{{"text", std::move(text)}, {"color", color}};
}

json::Value line(std::string_view label, std::string text, std::string_view color) {
  return json::Object{{"label", label}, {"text", std::move(text)}, {"color", color}};
}

// Keeps a bar inside its track: with bounds 0 and 100, 130 gives 100 and -5 gives 0. low must not
// exceed high.
double clampPct(double pct, double low, double high) { return std::min(std::max(pct, low), high); }

}  // namespace

// Zero counts as positive. formatSignedEuros makes the same x >= 0 test on the unrounded amount,
// so sign and colour agree even for -0.3, which is written "−0 €" in the negative colour. Change
// both tests together.
std::string_view signColor(double x) { return x >= 0 ? kPositive : kNegative; }

std::string_view rateColor(double taux) {
  switch (savingsRateBand(taux)) {
    case RateBand::Good: return kPositive;
    case RateBand::Middling: return "--color-warning";
    case RateBand::Bad: return kNegative;
  }
  // Reached when the band matches none of the cases above; a band added to the enum without a case
  // here would be drawn as a bad one.
  return kNegative;
}

// Money out is drawn in plain ink rather than the negative colour, so that just the money coming
// in stands out.
json::Value movementRow(const Transaction& t) {
  return json::Object{{"id", t.id},
                      {"date", t.date},
                      {"description", t.description},
                      {"sousCategorie", t.sousCategorie},
                      {"panier", t.panier},
                      {"color", basketColor(t.panier)},
                      {"amount", formatMoney(t.montant)},
                      {"amountColor", t.montant >= 0 ? kPositive : kInk}};
}

json::Value dashboardView(const std::vector<Transaction>& transactions, const BudgetConfig& config,
                          std::string_view chosenCycle, std::string_view today) {
  std::vector<std::string> cycles = listCycles(transactions);
  // An empty choice is resolved here, once; everything below works from shown, so the figures,
  // titles and recent rows all speak of the same cycle.
  std::string shown = chosenCycle.empty() ? automaticCycle(transactions, std::string(today)) : std::string(chosenCycle);
  CycleStats s = computeCycleStats(transactions, shown, config);
  CycleDisplay d = presentCycleStats(s);

  json::Array cycleList;
  // The strings are moved out, so cycles must not be read after this loop.
  for (std::string& c : cycles) cycleList.emplace_back(std::move(c));
  // "chosen" echoes the request, empty for the automatic choice, while "shown" is the cycle it
  // resolved to; the page needs both to tell the two situations apart.
  json::Object view{{"cycles", std::move(cycleList)},
                    {"chosen", chosenCycle},
                    {"shown", shown},
                    {"autoLabel", shown + " (auto)"},
                    {"subtitle", "Cycle " + shown + " · " + std::to_string(s.nbTransactions) + " mouvement" +
                                     (s.nbTransactions > 1 ? "s" : "")},
                    {"count", s.nbTransactions},
                    {"empty", s.nbTransactions == 0}};
  // A cycle without movements ends here, so the keys added below (netSavings, budget, cycleLines,
  // recent and the others) are absent, not null. A reader must test "empty" before using them.
  if (s.nbTransactions == 0) return json::Value(std::move(view));

  view.emplace_back("netSavings", figure(formatSignedEuros(s.epargneNette), signColor(s.epargneNette)));
  view.emplace_back("rate", figure(d.tauxLabel, rateColor(s.tauxEpargne)));
  view.emplace_back("income", figure(formatEuros(s.revenus), kInk));
  view.emplace_back("expenses", figure(formatEuros(s.depenses), kInk));

  json::Array budget;
  for (const BudgetRow& r : s.budget) {
    // The bar's width is clamped but the texts are not: a basket at 130 % fills the bar to 100
    // while its amounts and gap still tell the real figures. The target mark is limited from above
    // alone.
    budget.emplace_back(json::Object{{"panier", r.panier},
                                     {"color", basketColor(r.panier)},
                                     {"amounts", budgetRowAmounts(r)},
                                     {"gap", budgetRowGap(r)},
                                     {"gapColor", r.bon ? kPositive : kNegative},
                                     {"barPct", clampPct(r.reelPct, 0, 100)},
                                     {"targetPct", std::min(r.ciblePct, 100.0)}});
  }
  view.emplace_back("budget", std::move(budget));

  json::Array lines;
  lines.push_back(line("Capacité d'épargne", formatSignedEuros(s.capacite), signColor(s.capacite)));
  lines.push_back(line("Versé en épargne", formatEuros(s.epargneBrute), kPositive));
  // formatEuros writes no sign for a positive amount, so the minus is put in front by hand. This
  // counts on utilisationEpargne being non-negative, since a negative one would bring a second
  // sign.
  lines.push_back(line("Épargne utilisée", "\u2212" + formatEuros(s.utilisationEpargne), kNegative));
  if (d.showImpots) lines.push_back(line("Impôts", formatEuros(s.impots), kInk));
  lines.push_back(line("Variation compte", formatSignedEuros(s.solde), signColor(s.solde)));
  view.emplace_back("cycleTitle", "Cycle " + shown);
  view.emplace_back("cycleLines", std::move(lines));

  json::Array recent;
  // recentMovements gives positions in the full list, not copies, so they must be used with the
  // same transactions.
  for (std::size_t i : recentMovements(transactions, shown)) recent.push_back(movementRow(transactions[i]));
  view.emplace_back("recent", std::move(recent));
  return json::Value(std::move(view));
}

json::Value historyView(const std::vector<Transaction>& transactions, HistoryOrder order, std::size_t offset,
                        std::size_t limit) {
  return historyRows(transactions, historyOrder(transactions, order), order, offset, limit);
}

// sorted must come from this very list: its entries index transactions without a bounds check, so
// an order kept from before the list shrank would read past the end.
json::Value historyRows(const std::vector<Transaction>& transactions, const std::vector<std::size_t>& sorted,
                        HistoryOrder order, std::size_t offset, std::size_t limit) {
  json::Array rows;
  // limit is cut to the list's size before the addition, so a huge limit meaning "everything" does
  // not overflow the sum. With 50 rows, offset 40 and limit 20, end is min(50, 60) = 50 and rows
  // 40 to 49 are sent.
  std::size_t end = std::min(sorted.size(), offset + std::min(limit, sorted.size()));
  // An offset past the end is pulled back to end, which gives an empty window; the reply still
  // carries the offset as it was asked.
  for (std::size_t i = std::min(offset, end); i < end; ++i) rows.push_back(movementRow(transactions[sorted[i]]));
  return json::Object{{"total", static_cast<double>(sorted.size())},
                      {"key", order.key == HistoryKey::Date ? "date" : "montant"},
                      {"direction", order.direction == SortDirection::Descending ? "desc" : "asc"},
                      {"offset", static_cast<double>(offset)},
                      {"rows", std::move(rows)}};
}

}  // namespace fendix
