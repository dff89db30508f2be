#include "core/cycle_trends.h"

#include <string_view>
#include <unordered_map>

#include "core/cycles.h"

namespace fendix {

std::vector<CycleStats> cycleTrends(const std::vector<Transaction>& visible, const BudgetConfig& config,
                                    std::size_t count) {
  // Every cycle is summed on the way: which ones are the newest is known only at the end.
  std::unordered_map<std::string_view, std::size_t> slotOf;
  std::vector<std::string_view> labels;  // first-appearance order, as listCycles sees them
  std::vector<CycleSums> sums;
  std::string_view lastLabel;
  std::size_t lastSlot = 0;
  for (const Transaction& t : visible) {
    if (!t.isVisible() || t.cycle.empty()) continue;
    // A ledger is mostly runs of the same cycle: skip the lookup for those.
    if (sums.empty() || t.cycle != lastLabel) {
      auto [it, fresh] = slotOf.try_emplace(t.cycle, labels.size());
      if (fresh) {
        labels.push_back(t.cycle);
        sums.emplace_back();
      }
      lastLabel = t.cycle;
      lastSlot = it->second;
    }
    sums[lastSlot].add(t);
  }

  std::vector<std::size_t> order = newestFirst(labels);
  if (order.size() > count) order.resize(count);
  std::vector<CycleStats> out;
  out.reserve(order.size());
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    out.push_back(cycleStatsFromSums(std::string(labels[*it]), sums[*it], config));
  return out;
}

}  // namespace fendix
