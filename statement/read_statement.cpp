#include "statement/read_statement.h"

#include <cmath>
#include <cstdio>

#include "statement/column_mapping.h"
#include "statement/statement_amount.h"
#include "statement/statement_date.h"
#include "statement/statement_text.h"

namespace fendix {

void StatementReadResult::ignore(std::string_view reason) {
  ++ignored;
  for (IgnoredReason& r : reasons)
    if (r.reason == reason) {
      ++r.count;
      return;
    }
  reasons.push_back({std::string(reason), 1});
}

namespace {

// Why a row in the state `cell` is not an operation yet, or "" for a booked one. A card
// payment waits before it is booked: read now, it would come again with the next export.
std::string_view stateReason(std::string_view cell) {
  if (cell.empty()) return {};
  std::string state = normalizeHeader(cell);
  for (std::string_view pending : {"pending", "en attente", "en cours", "a venir", "provisoire"})
    if (state == pending) return "en attente";
  for (std::string_view cancelled : {"reverted", "declined", "failed", "cancelled", "canceled", "annulee", "annule",
                                     "refusee", "refuse", "rejetee", "echouee"})
    if (state == cancelled) return "annulées ou refusées";
  return {};
}

// Reads row `row` into `result` (a line, or a row counted as ignored).
class RowReader {
 public:
  RowReader(const ParsedCsv& csv, const ColumnMapping& mapping, const CsvRow& row)
      : columns_(csv.headers.size()), mapping_(mapping), row_(row),
        single_(mapping.amountKind == ColumnMapping::AmountKind::kSingle) {}

  std::string_view cell(std::size_t col) const { return col < columns_ ? row_[col] : std::string_view(); }

  void read(StatementReadResult& result) const {
    if (mapping_.state) {
      std::string_view reason = stateReason(cell(*mapping_.state));
      if (!reason.empty()) {
        result.ignore(reason);
        return;
      }
    }
    auto date = parseStatementDate(cell(*mapping_.date));
    if (!date) {
      ++result.ignored;
      return;
    }
    std::optional<double> amount;
    if (single_) {
      amount = parseStatementAmount(cell(*mapping_.col));
    } else {
      double debit = parseStatementAmount(cell(*mapping_.debit)).value_or(0);
      double credit = parseStatementAmount(cell(*mapping_.credit)).value_or(0);
      amount = credit - std::fabs(debit);
    }
    if (!amount || *amount == 0 || !std::isfinite(*amount)) {
      ++result.ignored;
      return;
    }
    result.rows.add(*date, *amount, trimWhiteSpace(cell(*mapping_.description)));
  }

 private:
  std::size_t columns_;
  const ColumnMapping& mapping_;
  const CsvRow& row_;
  bool single_;
};

}  // namespace

StatementReadResult readStatement(const ParsedCsv& csv, const ColumnMapping& mapping) {
  StatementReadResult result;
  if (!mapping.complete()) return result;
  CsvRow row;
  const RowReader reader(csv, mapping, row);
  // A line's texts (label and date) take no more than its row's bytes and a date in its
  // long form; reserving more than is written costs nothing.
  result.rows.reserve(csv.rowCount(), csv.textSize() + 16 * csv.rowCount());
  for (std::size_t r = 0; r < csv.rowCount(); ++r) {
    csv.readRow(r, row);
    reader.read(result);
  }
  return result;
}

std::vector<StatementAccount> readStatementAccounts(const ParsedCsv& csv, const ColumnMapping& mapping) {
  if (!mapping.account || !mapping.complete()) return {StatementAccount{{}, {}, readStatement(csv, mapping)}};
  std::vector<StatementAccount> accounts;
  CsvRow row;
  const RowReader reader(csv, mapping, row);
  for (std::size_t r = 0; r < csv.rowCount(); ++r) {
    csv.readRow(r, row);
    std::string_view id = reader.cell(*mapping.account);
    std::size_t a = 0;
    while (a < accounts.size() && accounts[a].id != id) ++a;  // a file holds a few accounts
    if (a == accounts.size()) accounts.push_back({std::string(id), {}, {}});
    reader.read(accounts[a].read);
  }
  if (accounts.empty()) accounts.emplace_back();
  return accounts;
}

namespace {

// A day past its month's end (2024-02-30) as the month's last day, or the next month's
// first when `up`; other texts as they are.
std::string nearestCalendarDay(const std::string& date, bool up) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return date;
  int year = 0, month = 0, day = 0;
  for (int i : {0, 1, 2, 3}) year = year * 10 + (date[i] - '0');
  month = (date[5] - '0') * 10 + (date[6] - '0');
  day = (date[8] - '0') * 10 + (date[9] - '0');
  if (month < 1 || month > 12 || day > 31) return date;
  int last = daysInMonth(year, month);
  if (day <= last) return date;
  // December has 31 days, so a day past the end is never in it: month + 1 stays a month.
  char out[32];
  std::snprintf(out, sizeof out, "%.4s-%02d-%02d", date.c_str(), up ? month + 1 : month, up ? 1 : last);
  return out;
}

// The earliest and latest of `count` dates given by `dateOf`.
template <class DateOf>
DateRange dateRangeOf(std::size_t count, DateOf dateOf) {
  if (count == 0) return {};
  std::string_view from = dateOf(0), to = dateOf(0);
  for (std::size_t i = 1; i < count; ++i) {
    std::string_view date = dateOf(i);
    if (date < from) from = date;
    if (date > to) to = date;
  }
  // The range is chosen in date fields, which hold calendar days only: a line of
  // 2024-02-30 is kept inside it (and so reported) by the nearest real days around it.
  return {nearestCalendarDay(std::string(from), false), nearestCalendarDay(std::string(to), true)};
}

}  // namespace

DateRange defaultDateRange(const std::vector<StatementLine>& lines) {
  return dateRangeOf(lines.size(), [&](std::size_t i) { return std::string_view(lines[i].date); });
}

DateRange defaultDateRange(const StatementLines& lines) {
  return dateRangeOf(lines.size(), [&](std::size_t i) { return lines.date(i); });
}

DateRange statementRange(const StatementReadResult& read) {
  DateRange lines = defaultDateRange(read.rows);
  if (read.period.from.empty()) return lines;
  DateRange range = read.period;
  if (!lines.from.empty() && lines.from < range.from) range.from = lines.from;
  if (!lines.to.empty() && lines.to > range.to) range.to = lines.to;
  return range;
}

}  // namespace fendix
