#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

#include "core/history_filter.h"
#include "core/ledger_views.h"
#include "core/trends_view.h"
#include "shell/ledger_view_cache.h"
#include "tests/support/make_transaction.h"
#include "tests/support/temp_folder.h"
#include "vault/ledger_controller.h"

namespace fendix::shell {
namespace {

using test::make;
using test::Tx;

// The cache reads the controller's list, deleted movements included; what it shows must
// be what the views give over a copy of the visible movements, after every kind of change
// and with kept orders and searches taken before it.
TEST(LedgerViewCache, ViewsOverTheLedgerEqualViewsOverAVisibleCopy) {
  boost::asio::io_context io;
  test::TempFolder data;
  ControllerSettings settings;
  settings.dataFolder = data.path();
  settings.keepDeviceCopy = false;
  int tick = 0, ids = 0;
  settings.now = [&tick] { return "2024-04-01T10:00:" + std::to_string(10 + ++tick % 50) + ".000Z"; };
  settings.makeId = [&ids] { return "n" + std::to_string(++ids); };
  settings.log = [](std::string_view) {};
  LedgerController controller(io.get_executor(), settings);
  LedgerViewCache cache(controller);

  // Same dates and ids apart, deleted movements between visible ones, a record that is
  // no object: where a list of the visible ones and the whole list could part.
  std::vector<Transaction> start = parseTransactionList(R"([3, {"id":"odd","montant":"7","date":"2024-03-02"}])");
  for (int i = 0; i < 24; ++i) {
    Transaction t = make(Tx{.id = "t" + std::to_string(i % 20),
                            .date = "2024-0" + std::to_string(1 + i % 4) + "-1" + std::to_string(i % 3),
                            .montant = (i % 5 - 2) * 12.5,
                            .panier = i % 2 ? "Besoin" : "Revenus",
                            .description = i % 3 ? "Loyer" : "Café épicé"});
    if (i % 6 == 1) markDeleted(t, "2024-03-20T00:00:00.000Z");
    start.insert(start.begin() + i / 2, std::move(t));
  }
  controller.replaceAll(start);

  const HistoryOrder orders[] = {{}, {HistoryKey::Montant, SortDirection::Ascending}};
  const HistoryFilter filters[] = {{}, {.text = "cafe"}, {.panier = "Besoin"}, {.text = "12,5", .cycle = "2024-03"}};
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    std::vector<Transaction> copy = controller.visibleTransactions();
    const BudgetConfig& config = controller.config();
    for (const char* cycle : {"", "2024-02", "2024-04"})
      EXPECT_EQ(cache.dashboard(cycle, "2024-04-15"), dashboardView(copy, config, cycle, "2024-04-15")) << cycle;
    EXPECT_EQ(cache.trends(3), trendsView(copy, config, 3));
    SearchTexts texts(copy);
    for (const HistoryOrder& order : orders)
      for (const HistoryFilter& filter : filters) {
        FilteredHistory found = filterHistory(copy, &texts, historyOrder(copy, order), filter);
        json::Value expected = historyRows(copy, found.indices, order, 1, 7);
        expected.set("all", static_cast<double>(copy.size()));
        expected.set("summary", filteredSummary(found.indices.size(), found.sum));
        EXPECT_EQ(cache.historyWindow(order, 1, 7, filter), expected) << filter.text << filter.panier;
      }
    HistoryChoices choices = historyChoices(cache.ledger()), fromCopy = historyChoices(copy);
    EXPECT_EQ(choices.paniers, fromCopy.paniers);
    EXPECT_EQ(choices.cycles, fromCopy.cycles);
  };

  check("replaced");
  controller.add(NewTransaction{"2024-04-02", "Café du matin", -3.5, "Envie", ""});
  check("added");
  MovementEdit edit;
  edit.description = "Café repris";
  edit.montant = 12.5;
  controller.update("t3", edit);
  check("edited");
  controller.remove("t4");
  controller.remove("n1");
  check("deleted");
  controller.undo();
  check("restored");
  controller.replaceAll({});
  check("emptied");
}

}  // namespace
}  // namespace fendix::shell
