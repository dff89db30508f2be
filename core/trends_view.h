#pragma once
// The dashboard's trends card: how income, spending, savings and each basket's share of
// the income went over the latest cycles, with every text final and colours as tokens.

#include <cstddef>
#include <vector>

#include "core/cycle_trends.h"
#include "core/json_value.h"

namespace fendix {

// { count, series[], moneyAxis, rateAxis, shareAxis, cycles[], average }
// Each cycle (oldest first): { cycle, month, year, revenus, depenses, taux, income, expenses,
//   net{text,color}, rate{text,color}, paniers[{panier, color, share, target, shareText,
//   targetText, amounts, bon, gap{text,color}}] }; `taux` and `share` in percent, unrounded.
//   Without positive income a basket has no share: `share` is null and `shareText` "—".
// average: the mean cycle (each amount the mean over the cycles shown, its rate and shares
// derived from those), with per basket how many cycles were off target (offTrack{text,color}).
// An axis: { min, max, ticks[{value, text}] }; money and rate ticks share their grid lines.
// Deleted movements count for nothing, as in dashboardView.
json::Value trendsView(const std::vector<Transaction>& visible, const BudgetConfig& config,
                       std::size_t count = kTrendCycles);

}  // namespace fendix
