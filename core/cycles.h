#pragma once
// Budget cycles (27th to 26th, named after the later month) and calendar dates.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transaction.h"

namespace fendix {

// Both ends inclusive; dates compare as text.
struct DateRange {
  std::string from;
  std::string to;
  bool contains(std::string_view date) const { return from <= date && date <= to; }
};

// Today on the device's local clock, as YYYY-MM-DD.
std::string todayDate();
std::string todayDate(std::chrono::system_clock::time_point now);

// "2024 mars" for 2024-03-26, "2024 avril" for 2024-03-27; empty for a date that is
// not YYYY-MM-DD with a month of 1 to 12 and a day of 1 to 31.
std::string cycleLabel(std::string_view date);

// year × 100 + month (month 0 when the second word is no French month name).
long long cycleOrderKey(std::string_view label);

// Distinct non-empty cycle labels of the given movements, newest first; equal keys
// keep their first-appearance order.
std::vector<std::string> listCycles(const std::vector<Transaction>& visible);
// The order of listCycles for labels given in their order of first appearance: the
// positions of those labels, newest cycle first.
std::vector<std::size_t> newestFirst(const std::vector<std::string_view>& labels);

// Whole days between the first ten characters of each text, read as UTC dates; none
// when either is not a date of the calendar (2024-13-01, 2024-02-30, 2023-02-29).
std::optional<long long> dayDistance(std::string_view a, std::string_view b);

// A day of the proleptic Gregorian calendar.
struct CalendarDate {
  int year, month, day;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};
// YYYY-MM-DD naming a day that exists (2024-02-30 does not); none otherwise.
std::optional<CalendarDate> readCalendarDate(std::string_view s);
// Days since 1970-01-01, and back.
long long daysFromCivil(int y, int m, int d);
CalendarDate civilFromDays(long long days);
// YYYY-MM-DD (years 0 to 9999).
std::string dateText(CalendarDate d);

// Days in the month of the proleptic Gregorian calendar (month 1 to 12).
int daysInMonth(int year, int month);

// The French month names, January first.
const std::vector<std::string_view>& frenchMonths();

}  // namespace fendix
