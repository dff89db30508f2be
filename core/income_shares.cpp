/*
 * Writes percents as French text and computes a basket's share of the income, with a dash standing
 * for a value that has no meaning.
 */
#include "core/income_shares.h"

#include <cmath>
#include <cstdlib>

#include "core/json_value.h"

namespace fendix {

std::string percentNumber(double pct) {
  if (!std::isfinite(pct)) return "—";
  // Beyond what a long long holds in tenths: whole, as JavaScript writes it.
  if (std::fabs(pct) >= 1e15) return json::numberText(std::round(pct));
  long long tenths = std::llround(pct * 10);
  // The sign is added apart because -5 tenths divided by 10 is 0: -0.5 would otherwise read "0,5".
  std::string text = (tenths < 0 ? "-" : "") + std::to_string(std::llabs(tenths) / 10);
  if (tenths % 10 != 0) text += "," + std::to_string(std::llabs(tenths) % 10);
  return text;
}

std::optional<double> incomeShare(const BudgetRow& row, double revenus) {
  if (!(revenus > 0)) return std::nullopt;
  return row.reel / revenus * 100;
}

std::string shareText(std::optional<double> share) { return share ? wholePercent(*share) : "—"; }

}  // namespace fendix
