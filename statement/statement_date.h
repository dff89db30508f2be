#pragma once
// Operation dates as banks write them.

#include <optional>
#include <string>
#include <string_view>

namespace fendix {

// YYYY-MM-DD as written (optionally followed by "T" or white space and anything), or
// D/M/Y with one or two digits for day and month, two to four for the year, and "/",
// "." or "-" as separators: 5.3.24 gives 2024-03-05. Day first; a month outside 1..12
// or a day outside 1..31 gives none. Failing those, a date whose month is a name in
// English or French, before or after the day: "Apr 8, 2018", "8 avr. 2018", "08-avr-2018".
std::optional<std::string> parseStatementDate(std::string_view cell);

// A date with its month written as a word and a four- or two-digit year (two digits
// taking "20" in front), or none.
std::optional<std::string> parseMonthNameDate(std::string_view cell);

// Shapes the column guess looks for (on a trimmed cell).
// Starts with YYYY-MM-DD, or is entirely D/M/Y as above (no range check), or is a date
// with a month name.
bool isDateLike(std::string_view cell);

// "YYYY-MM-DD" of numbers already checked.
std::string isoDate(int year, int month, int day);

}  // namespace fendix
