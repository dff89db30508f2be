/*
 * Answers the screens' reads from results computed on first request and kept until the key stored
 * with them differs from the current one. Nothing announces a change: each call compares keys and
 * recomputes if needed. A history page goes through layers in turn: sorted positions, search texts
 * if the filter needs them, found positions, then the rows asked for. The kept members have no
 * lock, and a returned reference holds only until a later call refills that member.
 */
#include "shell/ledger_view_cache.h"

#include "core/ledger_views.h"
#include "core/trends_view.h"
#include "vault/ledger_controller.h"

namespace fendix::shell {

const std::vector<Transaction>& LedgerViewCache::ledger() const { return controller_.transactions(); }

// The revision starts at all ones, which makes the first call fill the copy; later refills reuse
// the same vector.
const std::vector<Transaction>& LedgerViewCache::visible() {
  if (visibleRevision_ != controller_.revision()) {
    refillVisibleTransactions(controller_.transactions(), visible_);
    visibleRevision_ = controller_.revision();
  }
  return visible_;
}

LedgerViewCache::ListKey LedgerViewCache::listKey() const {
  return ListKey{controller_.revision(), controller_.transactions().size()};
}

const std::vector<std::size_t>& LedgerViewCache::sorted(HistoryOrder order) {
  if (!sorted_ || sorted_->list != listKey() || sorted_->order != order)
    sorted_ = SortedHistory{listKey(), order, historyOrder(ledger(), order)};
  return sorted_->indices;
}

const SearchTexts& LedgerViewCache::searchTexts() {
  if (!search_ || searchList_ != listKey()) {
    // If building the texts throws, emplace leaves search_ empty, so the next call builds them
    // again.
    search_.emplace(ledger());
    searchList_ = listKey();
  }
  return *search_;
}

json::Value LedgerViewCache::historyWindow(HistoryOrder order, std::size_t offset, std::size_t limit,
                                           const HistoryFilter& filter) {
  const std::vector<Transaction>& list = ledger();
  // Offset and limit are not part of the key, so scrolling through one search reuses the found
  // positions.
  if (!found_ || found_->list != listKey() || found_->order != order || found_->filter != filter) {
    const SearchTexts* texts = needsSearchTexts(filter) ? &searchTexts() : nullptr;
    found_ = FoundHistory{listKey(), order, filter, filterHistory(list, texts, sorted(order), filter)};
  }
  const FilteredHistory& found = found_->found;
  json::Value window = historyRows(list, found.indices, order, offset, limit);
  // The order holds every visible movement, whatever the filter.
  window.set("all", static_cast<double>(sorted(order).size()));
  window.set("summary", filteredSummary(found.indices.size(), found.sum));
  return window;
}

json::Value LedgerViewCache::dashboard(const std::string& cycle, const std::string& today) {
  // The newline keeps the parts apart, and having the day in the key remakes the view after
  // midnight.
  std::string key = cycle + '\n' + today;
  if (!dashboard_ || dashboard_->revision != controller_.revision() || dashboard_->key != key) {
    json::Value view = dashboardView(ledger(), controller_.config(), cycle, today);
    dashboard_ = KeptView{controller_.revision(), std::move(key), std::move(view)};
  }
  return dashboard_->view;
}

json::Value LedgerViewCache::trends(std::size_t count) {
  std::string key = std::to_string(count);
  if (!trends_ || trends_->revision != controller_.revision() || trends_->key != key) {
    json::Value view = trendsView(ledger(), controller_.config(), count);
    trends_ = KeptView{controller_.revision(), std::move(key), std::move(view)};
  }
  return trends_->view;
}

}  // namespace fendix::shell
