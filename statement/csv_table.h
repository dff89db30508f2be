#pragma once
// A bank statement's CSV text as a table of trimmed text cells.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fendix {

// The cells of one row, split from its line; reused from row to row. A cell without
// quotes is read in place in the line, which must outlive the row; only cells with
// quotes are copied, unquoted.
class CsvRow {
 public:
  std::size_t size() const { return cells_.size(); }
  // The cell, or "" when the row has no such cell.
  std::string_view operator[](std::size_t col) const;
  std::vector<std::string> cells() const;

 private:
  friend void splitCsvLineInto(std::string_view line, char delimiter, CsvRow& row);
  struct Cell {
    std::size_t at, size;
    bool unquoted;  // in text_, else in the line
  };
  const char* line_ = nullptr;
  std::string text_;  // the cells that held quotes, unquoted, back to back
  std::vector<Cell> cells_;
};

// The cells of one line: double quotes group text holding the delimiter, "" inside
// quotes is one quote, and every cell is trimmed of white space after unquoting.
void splitCsvLineInto(std::string_view line, char delimiter, CsvRow& row);
std::vector<std::string> splitCsvLine(std::string_view line, char delimiter);

// The header line, every following non-blank line as a row. The header line is the
// first non-blank line, unless banks' account lines stand above it: then it is the last
// line before the first operation's row (a date and an amount) that holds neither a
// date nor an amount, and the lines above it are left out.
// Rows may have fewer or more cells than the header; a missing cell reads as "".
// The table keeps the file's text and where each row's line lies in it; a row is
// split when it is read, so a statement of a million lines costs little more memory
// than its text.
class ParsedCsv {
 public:
  std::vector<std::string> headers;

  std::size_t rowCount() const { return rows_.size(); }
  char delimiter() const { return delimiter_; }
  std::size_t textSize() const { return text_.size(); }
  // The header's line as written, and how many non-blank lines stood above it.
  std::string_view headerLine() const { return std::string_view(text_).substr(header_.first, header_.second - header_.first); }
  std::size_t linesAbove() const { return linesAbove_; }
  // Splits row `r` into `row`.
  void readRow(std::size_t r, CsvRow& row) const;
  // Convenience forms that split the row again on every call.
  std::vector<std::string> row(std::size_t r) const;
  std::string cell(std::size_t r, std::size_t col) const;

 private:
  friend ParsedCsv parseCsv(std::string text, std::size_t from);
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> rows_;  // [begin, end) of each row's line in text_
  std::pair<std::size_t, std::size_t> header_{0, 0};
  std::size_t linesAbove_ = 0;
  char delimiter_ = ';';
};

// ';', ',' or '\t': the most frequent of the three on the first line (up to the first
// line end, even when that line is blank); ';' wins ties and when there is none.
char detectDelimiter(std::string_view text);

// Lines end at LF or CR LF (a lone CR stays in its line), or at CR in a text without any
// LF; blank lines are dropped. The delimiter is detectDelimiter's, except that a first
// line holding none of the three (a title) leaves the choice to the first line that does.
ParsedCsv parseCsv(std::string text);
// The same for the part of `text` from byte `from` on: the table keeps the whole text,
// so a caller that owns it (a file's bytes with a byte-order mark before the table)
// hands it over without a copy.
ParsedCsv parseCsv(std::string text, std::size_t from);

}  // namespace fendix
