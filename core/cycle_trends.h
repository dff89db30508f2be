#pragma once
// The figures of several cycles at once, for the trends across cycles.

#include <cstddef>
#include <vector>

#include "core/cycle_stats.h"

namespace fendix {

// How many cycles the trends show unless asked otherwise.
inline constexpr std::size_t kTrendCycles = 12;

// The first `count` cycles of listCycles (the newest), given oldest first, each with the
// figures computeCycleStats gives it; one pass over the movements for all of them.
std::vector<CycleStats> cycleTrends(const std::vector<Transaction>& visible, const BudgetConfig& config,
                                    std::size_t count = kTrendCycles);

}  // namespace fendix
