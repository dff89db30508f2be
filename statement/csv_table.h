#pragma once
// A bank statement's CSV text as a table of trimmed text cells.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fendix {

// The first non-blank line as headers, every following non-blank line as a row.
// Rows may have fewer or more cells than the header; a missing cell reads as "".
// The cells of all rows live back to back in one buffer, so a statement of a million
// lines is a handful of allocations.
class ParsedCsv {
 public:
  std::vector<std::string> headers;

  std::size_t rowCount() const { return rowFirstCell_.size() - 1; }
  std::size_t cellCount(std::size_t row) const { return rowFirstCell_[row + 1] - rowFirstCell_[row]; }
  // The cell, or "" when the row has no such cell.
  std::string_view cell(std::size_t row, std::size_t col) const;
  std::vector<std::string> row(std::size_t row) const;

  // Splits `line` as splitCsvLine does and adds it as the last row.
  void addRow(std::string_view line, char delimiter);

 private:
  std::string cells_;                        // every cell's text, back to back
  std::vector<std::size_t> cellEnds_;        // end of each cell in cells_
  std::vector<std::size_t> rowFirstCell_{0};  // index in cellEnds_ of each row's first cell, plus the end
};

// ';', ',' or '\t': the most frequent of the three on the first line (up to the first
// line feed, even when that line is blank); ';' wins ties and when there is none.
char detectDelimiter(std::string_view text);

// The cells of one line: double quotes group text holding the delimiter, "" inside
// quotes is one quote, and every cell is trimmed of white space after unquoting.
std::vector<std::string> splitCsvLine(std::string_view line, char delimiter);

// Lines end at LF or CR LF (a lone CR stays in its line); blank lines are dropped.
ParsedCsv parseCsv(std::string_view text);

}  // namespace fendix
