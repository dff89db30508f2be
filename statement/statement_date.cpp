#include "statement/statement_date.h"

#include "statement/statement_text.h"

namespace fendix {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool digitsAt(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos + count > s.size()) return false;
  for (std::size_t i = pos; i < pos + count; ++i)
    if (!isDigit(s[i])) return false;
  return true;
}

// Four digits, '-', two digits, '-', two digits at the start of `s`.
bool startsYearFirst(std::string_view s) {
  return digitsAt(s, 0, 4) && s.size() >= 10 && s[4] == '-' && digitsAt(s, 5, 2) && s[7] == '-' && digitsAt(s, 8, 2);
}

struct DayFirst {
  std::string_view day, month, year;
};

bool isSeparator(char c) { return c == '/' || c == '.' || c == '-'; }

// A run of digits of `min` to `max` digits at `pos`; advances `pos` past it.
std::optional<std::string_view> digitRun(std::string_view s, std::size_t& pos, std::size_t min, std::size_t max) {
  std::size_t start = pos;
  while (pos < s.size() && isDigit(s[pos]) && pos - start < max) ++pos;
  if (pos - start < min) return std::nullopt;
  return s.substr(start, pos - start);
}

// The whole of `s` as day, separator, month, separator, year.
std::optional<DayFirst> readDayFirst(std::string_view s) {
  // The usual form, two-digit day and month and a four-digit year, read at fixed places.
  if (s.size() == 10 && isDigit(s[0]) && isDigit(s[1]) && isSeparator(s[2]) && isDigit(s[3]) && isDigit(s[4]) &&
      isSeparator(s[5]) && digitsAt(s, 6, 4))
    return DayFirst{s.substr(0, 2), s.substr(3, 2), s.substr(6, 4)};
  std::size_t pos = 0;
  auto day = digitRun(s, pos, 1, 2);
  if (!day || pos >= s.size() || !isSeparator(s[pos++])) return std::nullopt;
  auto month = digitRun(s, pos, 1, 2);
  if (!month || pos >= s.size() || !isSeparator(s[pos++])) return std::nullopt;
  auto year = digitRun(s, pos, 2, 4);
  if (!year || pos != s.size()) return std::nullopt;
  return DayFirst{*day, *month, *year};
}

int number(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::optional<std::string> parseStatementDate(std::string_view cell) {
  std::string_view s = trimWhiteSpace(cell);
  if (startsYearFirst(s) && (s.size() == 10 || s[10] == 'T' || whiteSpaceAt(s, 10) > 0))
    return std::string(s.substr(0, 10));
  auto d = readDayFirst(s);
  if (!d) return std::nullopt;
  int day = number(d->day), month = number(d->month);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  char out[10];
  std::size_t n = 0;
  if (d->year.size() == 2) out[n++] = '2', out[n++] = '0';
  for (char c : d->year) out[n++] = c;
  out[n++] = '-';
  out[n++] = static_cast<char>('0' + month / 10);
  out[n++] = static_cast<char>('0' + month % 10);
  out[n++] = '-';
  out[n++] = static_cast<char>('0' + day / 10);
  out[n++] = static_cast<char>('0' + day % 10);
  return std::string(out, n);
}

bool isDateLike(std::string_view cell) {
  std::string_view s = trimWhiteSpace(cell);
  return startsYearFirst(s) || readDayFirst(s).has_value();
}

}  // namespace fendix
