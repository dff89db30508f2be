#pragma once
// Percents as the trends and the targets write them: a basket's share of the income,
// and percents to one decimal place.

#include <optional>
#include <string>

#include "core/cycle_stats.h"

namespace fendix {

// A percent to one decimal place at most, with the French decimal comma and no unit:
// "17,5", "35" (halves of a tenth away from zero).
std::string percentNumber(double pct);

// A budget row's share of the cycle's income, in percent and unrounded; none without
// positive income, where a share would be of nothing (or of refunds).
std::optional<double> incomeShare(const BudgetRow& row, double revenus);
// wholePercent of a share, or "—" for none.
std::string shareText(std::optional<double> share);

}  // namespace fendix
