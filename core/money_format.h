#pragma once
// The three ways amounts are written for the user (fr-FR: U+202F between groups of
// three digits, comma decimal, " €" at the end). Rounding is done on the exact binary
// value of the amount, so 1.005 (a little under 1.005) is 1,00 €.

#include <string>

namespace fendix {

// Two decimals, halves away from zero: -1234.5 gives "-1 234,50 €".
std::string formatMoney(double x);
void appendMoney(std::string& out, double x);
// Whole euros, halves towards positive infinity: 2.5 gives "3 €", -2.5 gives "-2 €".
std::string formatEuros(double x);
// "+" for x ≥ 0, else "−" (U+2212), then the rounded magnitude: -2.5 gives "−3 €".
std::string formatSignedEuros(double x);

// Math.round of JavaScript: the nearest integer, halves towards positive infinity.
double roundHalfUp(double x);

}  // namespace fendix
