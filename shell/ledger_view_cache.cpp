#include "shell/ledger_view_cache.h"

#include "core/ledger_views.h"
#include "vault/ledger_controller.h"

namespace fendix::shell {

const std::vector<Transaction>& LedgerViewCache::visible() {
  if (visibleRevision_ != controller_.revision()) {
    visible_ = controller_.visibleTransactions();
    visibleRevision_ = controller_.revision();
  }
  return visible_;
}

json::Value LedgerViewCache::historyWindow(HistoryOrder order, std::size_t offset, std::size_t limit) {
  const std::vector<Transaction>& list = visible();
  if (!sorted_ || sorted_->revision != visibleRevision_ || sorted_->order.key != order.key ||
      sorted_->order.direction != order.direction)
    sorted_ = SortedHistory{visibleRevision_, order, historyOrder(list, order)};
  return historyRows(list, sorted_->indices, order, offset, limit);
}

}  // namespace fendix::shell
