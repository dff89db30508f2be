#pragma once
// The history's order and the two export files of the ledger.

#include <string>
#include <string_view>
#include <vector>

#include "core/text_sink.h"
#include "core/transaction.h"

namespace fendix {

// "Date;Cycle mensuel;Description;Montant;Panier;Sous-catégorie" then one line per
// visible movement in list order; LF between lines, none after the last.
std::string buildCsvExport(const std::vector<Transaction>& visible);
void writeCsvExport(const std::vector<Transaction>& visible, TextSink& out);
// writeCsvExport fed one record at a time: the header at once, a line per visible record.
class CsvExportWriter {
 public:
  explicit CsvExportWriter(TextSink& sink);
  void add(const Transaction& t);
  void finish() { sink_.finish(); }

 private:
  TextSink& sink_;
};

// "transactions-2024-03-27.csv" and "zizeva-zerova-2024-03-27.json".
std::string csvExportFileName(std::string_view today);
std::string jsonExportFileName(std::string_view today);
inline constexpr std::string_view kCsvMediaType = "text/csv;charset=utf-8";
inline constexpr std::string_view kJsonMediaType = "application/json";

enum class HistoryKey { Date, Montant };
enum class SortDirection { Descending, Ascending };

struct HistoryOrder {
  HistoryKey key = HistoryKey::Date;
  SortDirection direction = SortDirection::Descending;
  // Choosing the key in use flips the direction; another key starts descending.
  HistoryOrder choose(HistoryKey k) const;
  bool operator==(const HistoryOrder&) const = default;
};

// Indices into `visible`, sorted by |montant| or date, then date, then id; descending
// reverses the whole comparison. Deleted movements are left out and the sort is stable, so
// the whole list, tombstones included, gives the same rows as its visible movements.
std::vector<std::size_t> historyOrder(const std::vector<Transaction>& visible, HistoryOrder order);

}  // namespace fendix
