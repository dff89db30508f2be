#include "statement/statement_date.h"

#include <cstdio>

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

// Month names and their usual shortenings in English and French, accents dropped: a
// word names a month when it is the start (three letters at least) of one of its names.
constexpr std::string_view kMonthNames[12][2] = {
    {"january", "janvier"}, {"february", "fevrier"}, {"march", "mars"},     {"april", "avril"},
    {"may", "mai"},         {"june", "juin"},        {"july", "juillet"},   {"august", "aout"},
    {"september", "septembre"}, {"october", "octobre"}, {"november", "novembre"}, {"december", "decembre"}};

// The month a word names, or 0. "jui" and other starts of two months name none.
int monthOfWord(std::string_view word) {
  if (word.size() < 3) return 0;
  int found = 0;
  for (int m = 0; m < 12; ++m)
    for (std::string_view name : kMonthNames[m])
      if (name.starts_with(word)) {
        if (found != 0 && found != m + 1) return 0;
        found = m + 1;
      }
  return found;
}

// The word of letters at `pos`, lowered, with é, è, ê, û and their capitals read as
// their plain letters; advances `pos`. Empty when no letter stands there.
std::string letterWord(std::string_view s, std::size_t& pos) {
  std::string word;
  while (pos < s.size()) {
    char c = s[pos];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += static_cast<char>(c | 0x20);
      ++pos;
    } else if (c == '\xC3' && pos + 1 < s.size()) {
      auto next = static_cast<unsigned char>(s[pos + 1]) | 0x20;  // capitals 0x80..0x9F as small ones
      if (next >= 0xA8 && next <= 0xAA) word += 'e';
      else if (next == 0xBB) word += 'u';
      else break;
      pos += 2;
    } else {
      break;
    }
  }
  return word;
}

}  // namespace

std::string isoDate(int year, int month, int day) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
  return out;
}

std::optional<std::string> parseMonthNameDate(std::string_view cell) {
  std::string_view s = trimWhiteSpace(cell);
  // Three parts between separators (white space , . - /): the month's name and the day
  // in either order ("Apr 8, 2018", "8 avr. 2018"), then the year.
  struct Part {
    std::string_view digits;
    int month = 0;
  };
  Part parts[3];
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    char c = s[pos];
    if (c == ' ' || c == ',' || c == '.' || c == '-' || c == '/') {
      ++pos;
      continue;
    }
    if (count == 3) return std::nullopt;
    Part& part = parts[count++];
    if (isDigit(c)) {
      auto run = digitRun(s, pos, 1, 4);
      if (!run || (pos < s.size() && isDigit(s[pos]))) return std::nullopt;
      part.digits = *run;
    } else {
      part.month = monthOfWord(letterWord(s, pos));
      if (part.month == 0) return std::nullopt;
    }
  }
  if (count != 3 || parts[2].month != 0 || (parts[0].month == 0) == (parts[1].month == 0)) return std::nullopt;
  int month = parts[0].month + parts[1].month;
  std::string_view day = parts[0].month ? parts[1].digits : parts[0].digits, year = parts[2].digits;
  if (day.size() > 2 || (year.size() != 4 && year.size() != 2)) return std::nullopt;
  int d = number(day);
  if (d < 1 || d > 31) return std::nullopt;
  return isoDate(number(year) + (year.size() == 2 ? 2000 : 0), month, d);
}

std::optional<std::string> parseStatementDate(std::string_view cell) {
  std::string_view s = trimWhiteSpace(cell);
  if (startsYearFirst(s) && (s.size() == 10 || s[10] == 'T' || whiteSpaceAt(s, 10) > 0))
    return std::string(s.substr(0, 10));
  auto d = readDayFirst(s);
  if (!d) return parseMonthNameDate(s);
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
  return startsYearFirst(s) || readDayFirst(s).has_value() || parseMonthNameDate(s).has_value();
}

}  // namespace fendix
