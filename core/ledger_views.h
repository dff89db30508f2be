#pragma once
// What the dashboard and the history show, computed here so the page formats nothing:
// every figure comes as its final text with the colour token it is drawn in.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/ledger_exports.h"
#include "core/ledger_snapshot.h"

namespace fendix {

// The colours of the dashboard's signed figures (positive from 0) and of a savings rate's band.
std::string_view signColor(double x);
std::string_view rateColor(double tauxEpargne);

// The dashboard of one cycle: `chosenCycle` empty means the automatic choice. Deleted
// movements count for nothing: the whole list gives what its visible movements give.
// { cycles, chosen, shown, autoLabel, title, count, empty, figures…, budget[], cycleLines[], recent[] }
json::Value dashboardView(const std::vector<Transaction>& transactions, const BudgetConfig& config,
                          std::string_view chosenCycle, std::string_view today);

// Rows [offset, offset + limit) of the history in `order`, with the total, so a long
// list only ever sends the rows in view. { total, key, direction, offset, rows[] }
json::Value historyView(const std::vector<Transaction>& transactions, HistoryOrder order, std::size_t offset,
                        std::size_t limit);
// The same from an order already taken (`sorted` = historyOrder(transactions, order)),
// so a caller that keeps the order serves each window without sorting again.
json::Value historyRows(const std::vector<Transaction>& transactions, const std::vector<std::size_t>& sorted,
                        HistoryOrder order, std::size_t offset, std::size_t limit);

// One movement as a list row: id, date, description, sousCategorie, panier, color,
// amount (two decimals) and amountColor.
json::Value movementRow(const Transaction& t);

}  // namespace fendix
