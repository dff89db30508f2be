/*
 * Produces the semicolon-separated export and the row order of the history. The CSV writer puts
 * its header into the sink when constructed, then takes records one at a time and must be finished
 * last; the whole-list functions are loops over it. Sorting works on indices, so the records
 * themselves are neither moved nor copied.
 */
#include "core/ledger_exports.h"

#include <algorithm>
#include <cmath>

#include "core/money_format.h"

namespace fendix {
namespace {

void appendCsvField(std::string& out, std::string_view field) {
  // A field is quoted only when it holds a quote, a separator or a line feed, with inner quotes
  // doubled: a"b becomes "a""b".
  if (field.find_first_of("\";\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

CsvExportWriter::CsvExportWriter(TextSink& sink) : sink_(sink) {
  sink_.buffer += "Date;Cycle mensuel;Description;Montant;Panier;Sous-catégorie";
}

void CsvExportWriter::add(const Transaction& t) {
  if (!t.isVisible()) return;
  std::string& out = sink_.buffer;
  // The break leads each row, so a header with no rows also ends without one.
  out += '\n';
  appendCsvField(out, t.date);
  out += ';';
  appendCsvField(out, t.cycle);
  out += ';';
  appendCsvField(out, t.description);
  out += ';';
  // A record without an amount leaves the column empty, which keeps it distinct from zero.
  if (t.has(Transaction::kMontant)) appendMoney(out, t.montant);
  out += ';';
  appendCsvField(out, t.panier);
  out += ';';
  appendCsvField(out, t.sousCategorie);
  sink_.mayFlush();
}

void writeCsvExport(const std::vector<Transaction>& visible, TextSink& sink) {
  CsvExportWriter writer(sink);
  for (const Transaction& t : visible) writer.add(t);
  writer.finish();
}

std::string buildCsvExport(const std::vector<Transaction>& visible) {
  TextSink sink;
  sink.buffer.reserve(64 + visible.size() * 112);
  writeCsvExport(visible, sink);
  // A member of a local is not moved implicitly, so without std::move the whole text would be
  // copied.
  return std::move(sink.buffer);
}

std::string csvExportFileName(std::string_view today) { return "transactions-" + std::string(today) + ".csv"; }

std::string jsonExportFileName(std::string_view today) { return "zizeva-zerova-" + std::string(today) + ".json"; }

HistoryOrder HistoryOrder::choose(HistoryKey k) const {
  if (k == key)
    return {key, direction == SortDirection::Descending ? SortDirection::Ascending : SortDirection::Descending};
  return {k, SortDirection::Descending};
}

std::vector<std::size_t> historyOrder(const std::vector<Transaction>& visible, HistoryOrder order) {
  std::vector<std::size_t> idx;
  idx.reserve(visible.size());
  for (std::size_t i = 0; i < visible.size(); ++i)
    if (visible[i].isVisible()) idx.push_back(i);
  auto ascending = [&](std::size_t a, std::size_t b) {
    const Transaction& x = visible[a];
    const Transaction& y = visible[b];
    if (order.key == HistoryKey::Montant) {
      double mx = std::fabs(x.montant), my = std::fabs(y.montant);
      // -50 and 50 tie here and are ordered by date.
      if (mx != my) return mx < my;
    }
    if (x.date != y.date) return x.date < y.date;
    return x.id < y.id;
  };
  // Swapping the arguments, rather than reversing the sorted result, leaves complete ties in list
  // order in both directions.
  if (order.direction == SortDirection::Ascending)
    std::stable_sort(idx.begin(), idx.end(), ascending);
  else
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return ascending(b, a); });
  return idx;
}

}  // namespace fendix
