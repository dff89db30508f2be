#pragma once
// The history's order, kept while the ledger stays the same: the screens ask for it many
// times between two changes, and a 100,000-movement ledger is worth sorting once per
// change, not once per call. A search keeps its folded texts for the ledger's revision,
// so a keystroke only walks them. The dashboard and the trends are kept the same way: the
// page asks for them again whenever the state moves, and at start the dashboard is made
// before the page asks.
//
// The views read the controller's own list, deleted movements included: each of them
// skips those itself, and a stable order keeps the rest as a list of the visible ones
// would have them, so no view pays for a copy of the ledger. What is kept (positions in
// that list) lives as long as the controller's revision and the list's length; both are
// read on the engine thread, where the list changes.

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

  // Every record of the controller's list, deleted movements included, for views that
  // skip those themselves (historyChoices).
  const std::vector<Transaction>& ledger() const;
  // The movements not deleted, as of the controller's current revision: a copy, for the
  // callers that take only those (the CSV export, the findings).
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

  // What the kept positions were taken from.
  struct ListKey {
    std::uint64_t revision;
    std::size_t size;
    friend bool operator==(const ListKey&, const ListKey&) = default;
  };
  struct SortedHistory {
    ListKey list;
    HistoryOrder order;
    std::vector<std::size_t> indices;
  };
  struct FoundHistory {
    ListKey list;
    HistoryOrder order;
    HistoryFilter filter;
    FilteredHistory found;
  };

  ListKey listKey() const;
  const std::vector<std::size_t>& sorted(HistoryOrder order);
  const SearchTexts& searchTexts();

  const LedgerController& controller_;
  std::uint64_t visibleRevision_ = ~std::uint64_t{0};
  std::vector<Transaction> visible_;
  std::optional<SortedHistory> sorted_;
  std::optional<ListKey> searchList_;
  std::optional<SearchTexts> search_;
  std::optional<FoundHistory> found_;
  std::optional<KeptView> dashboard_;
  std::optional<KeptView> trends_;
};

}  // namespace fendix::shell
