#pragma once
// The figures of one budget cycle, as the dashboard shows them.

#include <string>
#include <utility>
#include <vector>

#include "core/ledger_snapshot.h"
#include "core/transaction.h"

namespace fendix {

// One budget basket against its target share of the income.
struct BudgetRow {
  std::string panier;
  double reel = 0;
  double ciblePct = 0;
  double cibleEur = 0;
  double ecart = 0;
  double reelPct = 0;  // whole percent of the income (of 1 € without income)
  bool bon = false;
};

// Amounts in euros, unrounded.
struct CycleStats {
  std::string cycle;
  double revenus = 0;
  double besoin = 0;
  double envie = 0;
  double dev = 0;
  double depenses = 0;
  double impots = 0;
  double epargneBrute = 0;
  double utilisationEpargne = 0;
  double epargneNette = 0;
  double capacite = 0;
  double tauxEpargne = 0;
  double solde = 0;
  std::vector<BudgetRow> budget;  // Besoin, Envie, Développement, Épargne
  int nbTransactions = 0;
};

// What one cycle's movements add up to before any figure is derived: the one place that
// says which movement counts as income, as spending in which basket, as savings.
struct CycleSums {
  double revenus = 0, besoin = 0, envie = 0, dev = 0, epargne = 0, impots = 0, utilisation = 0, solde = 0;
  int count = 0;
  // Adds one visible movement of the cycle (a `montant` that is no number counts as 0).
  void add(const Transaction& t);
};

// The figures of a cycle from its sums.
CycleStats cycleStatsFromSums(std::string cycle, const CycleSums& sums, const BudgetConfig& config);

// The movements whose stored cycle is exactly `cycle` count; their dates play no part.
CycleStats computeCycleStats(const std::vector<Transaction>& visible, const std::string& cycle,
                             const BudgetConfig& config);

// The cycle the dashboard shows without an explicit choice: the current one when it has
// movements, else the newest that has, else the current one.
std::string automaticCycle(const std::vector<Transaction>& visible, const std::string& today);

// The cycle's five latest movements (by date, then id, both descending), as indices
// into `visible`.
std::vector<std::size_t> recentMovements(const std::vector<Transaction>& visible, const std::string& cycle);

// Colour band of the savings rate.
enum class RateBand { Good, Middling, Bad };
RateBand savingsRateBand(double tauxEpargne);

// The dashboard's texts, in display order: label → formatted value. The savings rate
// appears as its whole label ("Taux d'épargne 15%") mapped to itself under "Taux d'épargne".
struct CycleDisplay {
  std::vector<std::pair<std::string, std::string>> figures;
  std::string tauxLabel;
  bool showImpots = false;
};
CycleDisplay presentCycleStats(const CycleStats& stats);

// A percentage as the dashboard writes it: whole (halves up), then "%" ("15%").
std::string wholePercent(double pct);

// "700 € / 700 €" and the gap of a budget row.
std::string budgetRowAmounts(const BudgetRow& row);
std::string budgetRowGap(const BudgetRow& row);

}  // namespace fendix
