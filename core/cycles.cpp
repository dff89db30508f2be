/*
 * Reads YYYY-MM-DD texts by hand and works from them in two directions: towards cycle labels and
 * towards day counts. Labels come from cycleLabel, and cycleOrderKey turns them back into numbers
 * so that newestFirst, and listCycles through it, can sort them. Both sides share frenchMonths, so
 * a name changed there changes what is written and what is recognised together. Two levels of date
 * check coexist: cycleLabel accepts 2024-02-30, while readCalendarDate and dayDistance refuse it.
 */
#include "core/cycles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_set>

namespace fendix {
namespace {

using Ymd = CalendarDate;

// -1 marks a character that is no digit, which no real value can equal. The length is not checked
// here, so the caller must do it: readDate tests for ten characters first.
int digitsAt(std::string_view s, std::size_t pos, std::size_t count) {
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// YYYY-MM-DD with month 1..12 and day 1..31 (a day past the month's end is read as written).
std::optional<Ymd> readDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int y = digitsAt(s, 0, 4), m = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
  if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  return Ymd{y, m, d};
}

}  // namespace

// Counts years from 1 March, so that the leap day falls at the year's end and month lengths follow
// one formula; January and February go to the year before. For 1970-01-01 that gives y 1969, era
// 4, yoe 369, doy 306 and doe 135080, and 4 × 146097 + 135080 is exactly the 719468 subtracted,
// hence 0.
long long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalendarDate civilFromDays(long long z) {
  z += 719468;
  // Division truncates towards zero, so a negative count is shifted first to round down and keep
  // doe within 0 to 146096.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp 0 is March, while 10 and 11 are January and February, which belong to the next civil year:
  // hence the 1 added below.
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CalendarDate{static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

std::string dateText(CalendarDate d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

namespace {

}  // namespace

std::optional<CalendarDate> readCalendarDate(std::string_view s) {
  auto d = readDate(s);
  // readDate has already bounded the month to 1..12, which daysInMonth needs to index its table.
  if (!d || d->day > daysInMonth(d->year, d->month)) return std::nullopt;
  return d;
}

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

const std::vector<std::string_view>& frenchMonths() {
  static const std::vector<std::string_view> months{"janvier", "février", "mars",     "avril",
                                                    "mai",     "juin",    "juillet",  "août",
                                                    "septembre", "octobre", "novembre", "décembre"};
  return months;
}

std::string todayDate(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return buf;
}

std::string todayDate() { return todayDate(std::chrono::system_clock::now()); }

std::string cycleLabel(std::string_view date) {
  auto d = readDate(date);
  if (!d) return {};
  int year = d->year, month = d->month;
  // The month only advances from day 27 on: 2024-12-27 reaches 13, wraps to January and gives
  // "2025 janvier".
  if (d->day >= 27 && ++month > 12) {
    month = 1;
    ++year;
  }
  return std::to_string(year) + " " + std::string(frenchMonths()[static_cast<std::size_t>(month - 1)]);
}

long long cycleOrderKey(std::string_view label) {
  std::size_t space = label.find(' ');
  std::string_view first = label.substr(0, space);
  long long year = 0;
  // Nine digits at most keep the key far from overflow; any other first word leaves the year at 0,
  // which sorts the label behind those with a year.
  bool digits = !first.empty() && first.size() <= 9 &&
                std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits)
    for (char c : first) year = year * 10 + (c - '0');
  long long month = 0;
  if (space != std::string_view::npos) {
    std::string_view rest = label.substr(space + 1);
    std::string_view second = rest.substr(0, rest.find(' '));
    const auto& months = frenchMonths();
    auto it = std::find(months.begin(), months.end(), second);
    if (it != months.end()) month = (it - months.begin()) + 1;
  }
  return year * 100 + month;
}

std::vector<std::size_t> newestFirst(const std::vector<std::string_view>& labels) {
  std::vector<std::pair<long long, std::size_t>> keyed;
  keyed.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) keyed.emplace_back(cycleOrderKey(labels[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::size_t> order;
  order.reserve(keyed.size());
  for (const auto& [key, i] : keyed) order.push_back(i);
  return order;
}

std::vector<std::string> listCycles(const std::vector<Transaction>& visible) {
  std::vector<std::string_view> labels;
  // Views into the movements' own strings; the labels are copied only once their order is known.
  std::unordered_set<std::string_view> seen;
  for (const Transaction& t : visible) {
    if (!t.isVisible() || t.cycle.empty()) continue;
    if (seen.insert(t.cycle).second) labels.push_back(t.cycle);
  }
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (std::size_t i : newestFirst(labels)) out.emplace_back(labels[i]);
  return out;
}

std::optional<long long> dayDistance(std::string_view a, std::string_view b) {
  // A day past its month's end has no distance: read as the next month's day, a
  // statement's 2024-02-30 would match a movement of 2024-03-01.
  auto da = readCalendarDate(a.substr(0, 10));
  auto db = readCalendarDate(b.substr(0, 10));
  if (!da || !db) return std::nullopt;
  long long diff = daysFromCivil(da->year, da->month, da->day) - daysFromCivil(db->year, db->month, db->day);
  return diff < 0 ? -diff : diff;
}

}  // namespace fendix
