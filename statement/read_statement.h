#pragma once
// Reading a statement's rows into operations with a column mapping.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/cycles.h"
#include "statement/column_mapping.h"
#include "statement/csv_table.h"
#include "statement/statement_line.h"
#include "statement/statement_lines.h"

namespace fendix {

// Lines a reader skipped for a reason it can name ("en attente", "solde d'ouverture").
struct IgnoredReason {
  std::string reason;
  std::size_t count = 0;
  friend bool operator==(const IgnoredReason&, const IgnoredReason&) = default;
};

struct StatementReadResult {
  StatementLines rows;      // file order
  std::size_t ignored = 0;  // data rows that gave no line: unreadable, or skipped for a reason
  std::vector<IgnoredReason> reasons;  // the named part of `ignored`, in order of first use
  std::vector<std::string> notes;      // how the file was understood, for its summary
  DateRange period;                    // the period the file states itself; empty where it states none

  // Counts one row skipped for `reason`.
  void ignore(std::string_view reason);
};

// One account of a statement file: a file may hold several (an OFX file with several
// statements, a CSV with an account column), whose lines are never mixed.
struct StatementAccount {
  std::string id;    // the account's number as the file writes it; "" when it names none
  std::string type;  // as the file names it ("CHECKING", "CREDITCARD"); "" when it does not
  StatementReadResult read;
};

// Every data row with a readable date and a readable non-zero amount gives a line; the
// others are only counted. With debit and credit columns the amount is
// credit − |debit|, an unreadable side counting as 0; a sum beyond the range of a
// double is unreadable too. An incomplete mapping reads
// nothing and ignores nothing; a column past the header's last reads as empty cells.
// A row whose state column says it is pending or cancelled is ignored with that reason.
StatementReadResult readStatement(const ParsedCsv& csv, const ColumnMapping& mapping);

// The same, one account for each value of the mapping's account column, in order of
// first appearance; without such a column, one account of every row.
std::vector<StatementAccount> readStatementAccounts(const ParsedCsv& csv, const ColumnMapping& mapping);

// The earliest and the latest line date, in text order (both empty without lines); a
// day past its month's end widens to the nearest real day that keeps it inside
// (2024-02-30 starts the range at 2024-02-29, ends it at 2024-03-01).
DateRange defaultDateRange(const std::vector<StatementLine>& lines);
DateRange defaultDateRange(const StatementLines& lines);

// The range a check of `read` starts with: the period the file states, widened to take
// in any line outside it; without one, defaultDateRange of the lines.
DateRange statementRange(const StatementReadResult& read);

}  // namespace fendix
