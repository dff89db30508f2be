#include "statement/read_statement.h"

#include <cmath>

#include "statement/huge_pages.h"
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

  result.rows.reserve(csv.rowCount());
  adviseHugePages(result.rows.data(), result.rows.capacity() * sizeof(StatementLine));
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
    StatementLine& line = result.rows.emplace_back();
    line.libelle.assign(trimWhiteSpace(cell(*mapping.description)));
    line.hash = statementLineHash(*date, *amount, line.libelle);
    line.date = std::move(*date);
    line.montant = *amount;
  }
  return result;
}

DateRange defaultDateRange(const std::vector<StatementLine>& lines) {
  if (lines.empty()) return {};
  DateRange range{lines.front().date, lines.front().date};
  for (const StatementLine& line : lines) {
    if (line.date < range.from) range.from = line.date;
    if (line.date > range.to) range.to = line.date;
  }
  return range;
}

}  // namespace fendix
