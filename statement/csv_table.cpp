#include "statement/csv_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "statement/csv_shapes.h"
#include "statement/huge_pages.h"
#include "statement/statement_amount.h"
#include "statement/statement_date.h"
#include "statement/statement_text.h"

namespace fendix {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// High bit of every byte of `word` equal to `byte`'s copies in `pattern` (exact for
// the lowest such byte, which is all the callers use).
std::uint64_t bytesEqual(std::uint64_t word, std::uint64_t pattern) {
  std::uint64_t x = word ^ pattern;
  return (x - kOnes) & ~x & kHighBits;
}

// Index of the first '"' or `delimiter` at or after `i`, or `n`; eight bytes at a time.
std::size_t findSpecial(const char* p, std::size_t i, std::size_t n, char delimiter) {
  const std::uint64_t quotes = kOnes * static_cast<unsigned char>('"');
  const std::uint64_t delimiters = kOnes * static_cast<unsigned char>(delimiter);
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (std::uint64_t hit = bytesEqual(word, quotes) | bytesEqual(word, delimiters))
      return i + static_cast<std::size_t>(std::countr_zero(hit)) / 8;
  }
  while (i < n && p[i] != '"' && p[i] != delimiter) ++i;
  return i;
}

}  // namespace

std::string_view CsvRow::operator[](std::size_t col) const {
  if (col >= cells_.size()) return {};
  const Cell& c = cells_[col];
  return c.unquoted ? std::string_view(text_).substr(c.at, c.size) : std::string_view(line_ + c.at, c.size);
}

std::vector<std::string> CsvRow::cells() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t c = 0; c < size(); ++c) out.emplace_back((*this)[c]);
  return out;
}

void splitCsvLineInto(std::string_view line, char delimiter, CsvRow& row) {
  row.line_ = line.data();
  row.text_.clear();
  row.cells_.clear();
  const char* p = line.data();
  const std::size_t n = line.size();
  std::size_t i = 0;
  for (;;) {
    std::size_t j = findSpecial(p, i, n, delimiter);
    if (j == n || p[j] == delimiter) {  // no quotes: the trimmed cell as it lies in the line
      std::string_view cell = trimWhiteSpace(line.substr(i, j - i));
      row.cells_.push_back({static_cast<std::size_t>(cell.data() - p), cell.size(), false});
      if (j == n) return;
      i = j + 1;
      continue;
    }
    // Quotes group text holding the delimiter, and "" inside them is one quote: the cell
    // is unquoted into text_ up to the first delimiter outside quotes, then trimmed.
    const std::size_t start = row.text_.size();
    row.text_.append(p + i, j - i);
    i = j;
    bool inQuotes = false;
    for (;;) {
      std::size_t k;
      if (inQuotes) {
        const void* quote = i < n ? std::memchr(p + i, '"', n - i) : nullptr;
        k = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - p) : n;
      } else {
        k = findSpecial(p, i, n, delimiter);
      }
      row.text_.append(p + i, k - i);
      i = k;
      if (i == n || p[i] != '"') break;  // the end, or the delimiter outside quotes
      if (inQuotes && i + 1 < n && p[i + 1] == '"') {
        row.text_ += '"';
        i += 2;
      } else {
        inQuotes = !inQuotes;
        ++i;
      }
    }
    std::string_view cell = trimWhiteSpace(std::string_view(row.text_).substr(start));
    row.cells_.push_back({static_cast<std::size_t>(cell.data() - row.text_.data()), cell.size(), true});
    if (i == n) return;
    ++i;
  }
}

std::vector<std::string> splitCsvLine(std::string_view line, char delimiter) {
  CsvRow row;
  splitCsvLineInto(line, delimiter, row);
  return row.cells();
}

void ParsedCsv::readRow(std::size_t r, CsvRow& row) const {
  auto [begin, end] = rows_[r];
  splitCsvLineInto(std::string_view(text_).substr(begin, end - begin), delimiter_, row);
}

std::vector<std::string> ParsedCsv::row(std::size_t r) const {
  CsvRow cells;
  readRow(r, cells);
  return cells.cells();
}

std::string ParsedCsv::cell(std::size_t r, std::size_t col) const {
  if (r >= rowCount()) return {};
  CsvRow cells;
  readRow(r, cells);
  return std::string(cells[col]);
}

namespace {

// LF, or CR for a text whose lines all end with CR alone.
char lineEndOf(std::string_view text) {
  return text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos ? '\r' : '\n';
}

// Where the operations' header stands among the table's first lines (see parseCsv).
constexpr std::size_t kHeaderSearchLines = 50;

bool holdsDateOrAmount(const CsvRow& row) {
  for (std::size_t c = 0; c < row.size(); ++c) {
    std::string_view cell = row[c];
    if (!cell.empty() && (isAmountLike(cell) || isDateLike(cell))) return true;
  }
  return false;
}

std::size_t headerIndex(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& lines,
                        char delimiter) {
  CsvRow row;
  auto split = [&](std::size_t i) {
    splitCsvLineInto(text.substr(lines[i].first, lines[i].second - lines[i].first), delimiter, row);
  };
  const std::size_t n = std::min(lines.size(), kHeaderSearchLines);
  std::size_t firstOperation = 0;
  while (firstOperation < n) {
    split(firstOperation);
    if (holdsDateAndAmount(row)) break;
    ++firstOperation;
  }
  if (firstOperation == 0 || firstOperation == n) return 0;
  for (std::size_t i = firstOperation; i-- > 0;) {
    split(i);
    if (!holdsDateOrAmount(row)) return i;
  }
  return 0;
}

}  // namespace

char detectDelimiter(std::string_view text) {
  std::string_view first = text.substr(0, text.find(lineEndOf(text)));
  std::size_t semicolons = 0, commas = 0, tabs = 0;
  for (char c : first) {
    semicolons += c == ';';
    commas += c == ',';
    tabs += c == '\t';
  }
  char best = ';';
  std::size_t bestCount = semicolons;
  if (commas > bestCount) best = ',', bestCount = commas;
  if (tabs > bestCount) best = '\t';
  return best;
}

namespace {

// detectDelimiter, unless the first line is a title with none of the three (a bank's
// account line above the table): then the first line that holds one decides.
char tableDelimiter(std::string_view text) {
  const std::string_view delimiters = ";,\t";
  const char lineEnd = lineEndOf(text);
  std::size_t pos = 0;
  std::string_view first = text.substr(0, text.find(lineEnd));
  if (isBlank(first) || first.find_first_of(delimiters) != std::string_view::npos) return detectDelimiter(text);
  for (std::size_t n = 0; n < kHeaderSearchLines && pos < text.size(); ++n) {
    std::size_t end = std::min(text.find(lineEnd, pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    if (line.find_first_of(delimiters) != std::string_view::npos) return detectDelimiter(line);
    pos = end + 1;
  }
  return detectDelimiter(text);
}

}  // namespace

ParsedCsv parseCsv(std::string text) { return parseCsv(std::move(text), 0); }

ParsedCsv parseCsv(std::string text, std::size_t from) {
  ParsedCsv csv;
  csv.text_ = std::move(text);
  std::string_view all = csv.text_;
  from = std::min(from, all.size());
  csv.delimiter_ = tableDelimiter(all.substr(from));
  // About one row a 40 bytes; more rows simply grow the list.
  csv.rows_.reserve(all.size() / 40 + 16);
  adviseHugePages(csv.rows_.data(), csv.rows_.capacity() * sizeof csv.rows_[0]);
  const char lineEnd = lineEndOf(all.substr(from));
  std::size_t pos = from;
  for (;;) {
    const void* lf = pos < all.size() ? std::memchr(all.data() + pos, lineEnd, all.size() - pos) : nullptr;
    std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - all.data()) : all.size();
    std::string_view line = all.substr(pos, end - pos);
    if (lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!isBlank(line)) csv.rows_.emplace_back(pos, pos + line.size());
    if (!lf) break;
    pos = end + 1;
  }
  if (csv.rows_.empty()) return csv;
  // The header and the lines above it leave the rows.
  std::size_t header = headerIndex(all, csv.rows_, csv.delimiter_);
  csv.header_ = csv.rows_[header];
  csv.linesAbove_ = header;
  csv.headers = splitCsvLine(csv.headerLine(), csv.delimiter_);
  csv.rows_.erase(csv.rows_.begin(), csv.rows_.begin() + static_cast<std::ptrdiff_t>(header) + 1);
  return csv;
}

}  // namespace fendix
