#pragma once
// What a statement table's rows look like, judged by their cells: where its operations
// start, whether it holds operations at all, and whether it is a bank account's at all.

#include <string>
#include <vector>

#include "statement/csv_table.h"

namespace fendix {

// A cell reading as a date and another reading as an amount (not a date): the shape of
// an operation's row.
bool holdsDateAndAmount(const CsvRow& row);

// Whether any row, or the header line, holds a date and an amount.
bool holdsOperations(const ParsedCsv& csv);

// Headers of a securities account's history: an ISIN column, or a quantity with a price.
bool isSecuritiesHeader(const std::vector<std::string>& headers);

}  // namespace fendix
