#pragma once
// Reading a statement's rows into operations with a column mapping.

#include <cstddef>
#include <vector>

#include "core/cycles.h"
#include "statement/column_mapping.h"
#include "statement/csv_table.h"
#include "statement/statement_line.h"
#include "statement/statement_lines.h"

namespace fendix {

struct StatementReadResult {
  StatementLines rows;      // file order
  std::size_t ignored = 0;          // data rows without a readable date or non-zero amount
};

// Every data row with a readable date and a readable non-zero amount gives a line; the
// others are only counted. With debit and credit columns the amount is
// credit − |debit|, an unreadable side counting as 0; a sum beyond the range of a
// double is unreadable too. An incomplete mapping reads
// nothing and ignores nothing; a column past the header's last reads as empty cells.
StatementReadResult readStatement(const ParsedCsv& csv, const ColumnMapping& mapping);

// The earliest and the latest line date, in text order (both empty without lines); a
// day past its month's end widens to the nearest real day that keeps it inside
// (2024-02-30 starts the range at 2024-02-29, ends it at 2024-03-01).
DateRange defaultDateRange(const std::vector<StatementLine>& lines);
DateRange defaultDateRange(const StatementLines& lines);

}  // namespace fendix
