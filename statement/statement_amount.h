#pragma once
// Amounts as banks write them, and their rounding to cents.

#include <optional>
#include <string>
#include <string_view>

namespace fendix {

// White space removed; a final comma followed by one or two digits is the decimal
// separator (dots are then grouping), otherwise commas are grouping. The rest must be a
// plain decimal number (sign, digits, point, exponent); an empty rest is 0. The result
// is rounded to cents. "1 234,56" gives 1234.56, "1.234" gives 1.23, "12,50 €" none.
// A number too large for a double gives none.
std::optional<double> parseStatementAmount(std::string_view cell);

// Not empty, and an optional sign, a digit, then only digits, white space, dots and commas.
bool isAmountLike(std::string_view cell);

// The nearest hundredth of the exact binary value of `x`, halves away from zero.
double roundToCents(double x);
// `x` rounded as roundToCents, written with exactly two decimals: "-12.50", "1234.56".
std::string twoDecimals(double x);
void appendTwoDecimals(std::string& out, double x);

}  // namespace fendix
