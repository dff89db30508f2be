#pragma once
// The visible movements and the history's order, kept while the ledger stays the same:
// the screens ask for them many times between two changes, and a 100,000-movement
// ledger is worth filtering and sorting once per change, not once per call. A search
// keeps its folded texts for the ledger's revision, so a keystroke only walks them. The
// dashboard and the trends are kept the same way: the page asks for them again whenever
// the state moves, and at start the dashboard is made before the page asks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/history_filter.h"
#include "core/json_value.h"
#include "core/ledger_exports.h"
#include "core/ledger_snapshot.h"
#include "core/transaction.h"

namespace fendix {
class LedgerController;
}

namespace fendix::shell {

class LedgerViewCache {
 public:
  // Engine thread; `controller` outlives the cache.
  explicit LedgerViewCache(const LedgerController& controller) : controller_(controller) {}

  // The movements not deleted, as of the controller's current revision.
  const std::vector<Transaction>& visible();
  // Rows [offset, offset + limit) of the movements the filter finds, in `order`:
  // { total (rows found), all (visible movements), summary ("3 mouvements · -37,50 €"),
  //   key, direction, offset, rows[] }.
  json::Value historyWindow(HistoryOrder order, std::size_t offset, std::size_t limit,
                            const HistoryFilter& filter = {});
  // dashboardView of `cycle` ("" the automatic one) on `today`, with the controller's targets.
  json::Value dashboard(const std::string& cycle, const std::string& today);
  // trendsView of the latest `count` cycles.
  json::Value trends(std::size_t count);

 private:
  struct KeptView {
    std::uint64_t revision;
    std::string key;
    json::Value view;
  };

  struct SortedHistory {
    std::uint64_t revision;
    HistoryOrder order;
    std::vector<std::size_t> indices;
  };
  struct FoundHistory {
    std::uint64_t revision;
    HistoryOrder order;
    HistoryFilter filter;
    FilteredHistory found;
  };

  const std::vector<std::size_t>& sorted(HistoryOrder order);
  const SearchTexts& searchTexts();

  const LedgerController& controller_;
  std::uint64_t visibleRevision_ = ~std::uint64_t{0};
  std::vector<Transaction> visible_;
  std::optional<SortedHistory> sorted_;
  std::uint64_t searchRevision_ = ~std::uint64_t{0};
  std::optional<SearchTexts> search_;
  std::optional<FoundHistory> found_;
  std::optional<KeptView> dashboard_;
  std::optional<KeptView> trends_;
};

}  // namespace fendix::shell
