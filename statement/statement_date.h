#pragma once
// Operation dates as banks write them.

#include <optional>
#include <string>
#include <string_view>

namespace fendix {

// YYYY-MM-DD as written (optionally followed by "T" or white space and anything), or
// D/M/Y with one or two digits for day and month, two to four for the year, and "/",
// "." or "-" as separators: 5.3.24 gives 2024-03-05. Day first; a month outside 1..12
// or a day outside 1..31 gives none.
std::optional<std::string> parseStatementDate(std::string_view cell);

// Shapes the column guess looks for (on a trimmed cell).
// Starts with YYYY-MM-DD, or is entirely D/M/Y as above (no range check).
bool isDateLike(std::string_view cell);

}  // namespace fendix
