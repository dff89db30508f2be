/*
 * Adds up a cycle's movements by basket, derives savings, capacity and budget rows from the sums,
 * and formats the results for display. computeCycleStats filters the movements before feeding
 * CycleSums; code that fills the sums itself must filter too, because add accepts whatever it is
 * given. Separate helpers choose the cycle to show and its latest movements.
 */
#include "core/cycle_stats.h"

#include <algorithm>
#include <cmath>

#include "core/cycles.h"
#include "core/json_value.h"
#include "core/money_format.h"

namespace fendix {

// Every movement enters the count and the balance, even when its basket matches none of the
// branches and so reaches no other figure.
void CycleSums::add(const Transaction& t) {
  ++count;
  double m = t.montant;
  solde += m;
  const std::string& p = t.panier;
  if (p == kRevenus)
    revenus += m;
  else if (p == kBesoin)
    besoin += m;
  else if (p == kEnvie)
    envie += m;
  else if (p == kDeveloppement)
    dev += m;
  else if (p == kEpargne)
    epargne += m;
  else if (p == kImpots)
    impots += m;
  else if (p == kHorsBudget && t.sousCategorie == kUtilisationEpargne)
    utilisation += m;
}

CycleStats cycleStatsFromSums(std::string cycle, const CycleSums& sums, const BudgetConfig& config) {
  CycleStats s;
  s.cycle = std::move(cycle);
  s.nbTransactions = sums.count;
  s.solde = sums.solde;
  s.revenus = sums.revenus;
  // Each basket is summed first and made absolute second: refunds offset spending.
  s.besoin = std::fabs(sums.besoin);
  s.envie = std::fabs(sums.envie);
  s.dev = std::fabs(sums.dev);
  s.depenses = s.besoin + s.envie + s.dev;
  s.impots = std::fabs(sums.impots);
  s.epargneBrute = std::fabs(sums.epargne);
  s.utilisationEpargne = std::fabs(sums.utilisation);
  // With 300 put aside and 100 of savings used, the net is 200; on an income of 2000 the rate
  // below is 0.1.
  s.epargneNette = s.epargneBrute - s.utilisationEpargne;
  s.capacite = s.revenus - s.depenses;
  s.tauxEpargne = s.revenus > 0 ? s.epargneNette / s.revenus : 0;

  // Only avoids dividing by zero: without income, 50 spent shows as 5000 %. The target in euros
  // still uses the real income, and is then 0.
  double base = s.revenus != 0 ? s.revenus : 1;
  const std::pair<std::string_view, double> reels[] = {
      {kBesoin, s.besoin}, {kEnvie, s.envie}, {kDeveloppement, s.dev}, {kEpargne, s.epargneNette}};
  for (const auto& [panier, reel] : reels) {
    BudgetRow row;
    row.panier = std::string(panier);
    row.reel = reel;
    row.ciblePct = config.target(panier);
    row.cibleEur = row.ciblePct / 100 * s.revenus;
    row.ecart = row.reel - row.cibleEur;
    row.reelPct = roundHalfUp(row.reel / base * 100);
    // Savings are good at or above their target, spending at or below it. With a target of 1000, a
    // real figure of 900 has a gap of -100: good for Besoin, not for Épargne.
    row.bon = panier == kEpargne ? row.ecart >= 0 : row.ecart <= 0;
    s.budget.push_back(std::move(row));
  }
  return s;
}

CycleStats computeCycleStats(const std::vector<Transaction>& visible, const std::string& cycle,
                             const BudgetConfig& config) {
  CycleSums sums;
  for (const Transaction& t : visible)
    if (t.isVisible() && t.cycle == cycle) sums.add(t);
  return cycleStatsFromSums(cycle, sums, config);
}

// The current cycle is kept when it has movements or when there are no cycles at all; otherwise
// the first one from listCycles is taken.
std::string automaticCycle(const std::vector<Transaction>& visible, const std::string& today) {
  std::string current = cycleLabel(today);
  std::vector<std::string> cycles = listCycles(visible);
  if (cycles.empty() || std::find(cycles.begin(), cycles.end(), current) != cycles.end()) return current;
  return cycles.front();
}

// The result holds positions in `visible`, not copies, so it is valid only while that list stays
// unchanged.
std::vector<std::size_t> recentMovements(const std::vector<Transaction>& visible, const std::string& cycle) {
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < visible.size(); ++i)
    if (visible[i].isVisible() && visible[i].cycle == cycle) picked.push_back(i);
  std::stable_sort(picked.begin(), picked.end(), [&](std::size_t a, std::size_t b) {
    const Transaction& x = visible[a];
    const Transaction& y = visible[b];
    // Newest date first; on the same date the greater id comes first, which keeps the choice of
    // five independent of the list's order when ids differ.
    if (x.date != y.date) return x.date > y.date;
    return x.id > y.id;
  });
  if (picked.size() > 5) picked.resize(5);
  return picked;
}

// Lower bounds are included: 0.2 is Good and 0 is Middling. NaN fails both comparisons and ends as
// Bad.
RateBand savingsRateBand(double tauxEpargne) {
  if (tauxEpargne >= 0.2) return RateBand::Good;
  if (tauxEpargne >= 0) return RateBand::Middling;
  return RateBand::Bad;
}

namespace {
// A number as JavaScript's String() gives it: a tiny income can make the rate
// larger than any integer type holds, or infinite.
std::string javaScriptNumberText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  return json::numberText(x);
}
}  // namespace

std::string wholePercent(double pct) { return javaScriptNumberText(roundHalfUp(pct)) + "%"; }

CycleDisplay presentCycleStats(const CycleStats& s) {
  CycleDisplay d;
  d.tauxLabel = "Taux d'épargne " + wholePercent(s.tauxEpargne * 100);
  // The flag does not remove the Impôts figure from the list below, so whoever shows the figures
  // has to apply it.
  d.showImpots = s.impots > 0;
  d.figures = {
      {"Épargne nette · ce cycle", formatSignedEuros(s.epargneNette)},
      {"Taux d'épargne", d.tauxLabel},
      {"Entrées", formatEuros(s.revenus)},
      {"Sorties", formatEuros(s.depenses)},
      {"Capacité d'épargne", formatSignedEuros(s.capacite)},
      {"Versé en épargne", formatEuros(s.epargneBrute)},
      {"Épargne utilisée", "\u2212" + formatEuros(s.utilisationEpargne)},
      {"Impôts", formatEuros(s.impots)},
      {"Variation compte", formatSignedEuros(s.solde)},
  };
  return d;
}

std::string budgetRowAmounts(const BudgetRow& row) {
  return formatEuros(row.reel) + " / " + formatEuros(row.cibleEur);
}

std::string budgetRowGap(const BudgetRow& row) { return formatSignedEuros(row.ecart); }

}  // namespace fendix
