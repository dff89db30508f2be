#include "statement/csv_table.h"

#include <cstring>

#include "statement/statement_text.h"

namespace fendix {
namespace {

// Drops the white space at both ends of the last cell of `out`, which starts at `start`.
void trimLastCell(std::string& out, std::size_t start) {
  std::string_view cell(out.data() + start, out.size() - start);
  std::string_view kept = trimWhiteSpace(cell);
  std::size_t lead = static_cast<std::size_t>(kept.data() - cell.data());
  if (lead > 0) out.erase(start, lead);
  out.resize(start + kept.size());
}

// Appends the unquoted, trimmed cells of `line` to `out`, recording where each ends.
void splitInto(std::string_view line, char delimiter, std::string& out, std::vector<std::size_t>& ends) {
  const char* p = line.data();
  const std::size_t n = line.size();
  bool inQuotes = false;
  std::size_t cellStart = out.size();
  std::size_t i = 0;
  for (;;) {
    // Copy the run of ordinary characters up to the next quote or active delimiter.
    std::size_t j = i;
    if (inQuotes)
      while (j < n && p[j] != '"') ++j;
    else
      while (j < n && p[j] != '"' && p[j] != delimiter) ++j;
    out.append(p + i, j - i);
    i = j;
    if (i == n) break;
    if (p[i] == '"') {
      if (inQuotes && i + 1 < n && p[i + 1] == '"') {
        out += '"';
        i += 2;
      } else {
        inQuotes = !inQuotes;
        ++i;
      }
    } else {  // the delimiter, outside quotes
      trimLastCell(out, cellStart);
      ends.push_back(out.size());
      cellStart = out.size();
      ++i;
    }
  }
  trimLastCell(out, cellStart);
  ends.push_back(out.size());
}

}  // namespace

std::string_view ParsedCsv::cell(std::size_t row, std::size_t col) const {
  if (row >= rowCount() || col >= cellCount(row)) return {};
  std::size_t index = rowFirstCell_[row] + col;
  std::size_t begin = index == 0 ? 0 : cellEnds_[index - 1];
  return std::string_view(cells_).substr(begin, cellEnds_[index] - begin);
}

std::vector<std::string> ParsedCsv::row(std::size_t r) const {
  std::vector<std::string> out;
  for (std::size_t c = 0; c < cellCount(r); ++c) out.emplace_back(cell(r, c));
  return out;
}

void ParsedCsv::addRow(std::string_view line, char delimiter) {
  splitInto(line, delimiter, cells_, cellEnds_);
  rowFirstCell_.push_back(cellEnds_.size());
}

char detectDelimiter(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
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

std::vector<std::string> splitCsvLine(std::string_view line, char delimiter) {
  std::string text;
  std::vector<std::size_t> ends;
  splitInto(line, delimiter, text, ends);
  std::vector<std::string> cells;
  cells.reserve(ends.size());
  std::size_t begin = 0;
  for (std::size_t end : ends) {
    cells.emplace_back(text, begin, end - begin);
    begin = end;
  }
  return cells;
}

ParsedCsv parseCsv(std::string_view text) {
  ParsedCsv csv;
  const char delimiter = detectDelimiter(text);
  bool haveHeaders = false;
  std::size_t pos = 0;
  for (;;) {
    const void* lf = pos < text.size() ? std::memchr(text.data() + pos, '\n', text.size() - pos) : nullptr;
    std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!isBlank(line)) {
      if (haveHeaders) {
        csv.addRow(line, delimiter);
      } else {
        csv.headers = splitCsvLine(line, delimiter);
        haveHeaders = true;
      }
    }
    if (!lf) break;
    pos = end + 1;
  }
  return csv;
}

}  // namespace fendix
