#include "statement/read_statement.h"

#include <cmath>
#include <cstdio>

#include "statement/statement_amount.h"
#include "statement/statement_date.h"
#include "statement/statement_text.h"

namespace fendix {

StatementReadResult readStatement(const ParsedCsv& csv, const ColumnMapping& mapping) {
  StatementReadResult result;
  if (!mapping.complete()) return result;
  const std::size_t columns = csv.headers.size();
  CsvRow row;
  auto cell = [&](std::size_t col) { return col < columns ? row[col] : std::string_view(); };
  const bool single = mapping.amountKind == ColumnMapping::AmountKind::kSingle;

  // A line's texts (label and date) take no more than its row's bytes and a date in its
  // long form; reserving more than is written costs nothing.
  result.rows.reserve(csv.rowCount(), csv.textSize() + 16 * csv.rowCount());
  for (std::size_t r = 0; r < csv.rowCount(); ++r) {
    csv.readRow(r, row);
    auto date = parseStatementDate(cell(*mapping.date));
    if (!date) {
      ++result.ignored;
      continue;
    }
    std::optional<double> amount;
    if (single) {
      amount = parseStatementAmount(cell(*mapping.col));
    } else {
      double debit = parseStatementAmount(cell(*mapping.debit)).value_or(0);
      double credit = parseStatementAmount(cell(*mapping.credit)).value_or(0);
      amount = credit - std::fabs(debit);
    }
    if (!amount || *amount == 0 || !std::isfinite(*amount)) {
      ++result.ignored;
      continue;
    }
    result.rows.add(*date, *amount, trimWhiteSpace(cell(*mapping.description)));
  }
  return result;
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

}  // namespace fendix
