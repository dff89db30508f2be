/*
 * Writes amounts as French text, working on digit strings so that rounding is settled before any
 * separator goes in. appendMoney rounds to cents, by a quick multiplication when that is certain
 * and by roundedCentDigits otherwise. The two whole-euro forms go through roundHalfUp and
 * integerDigits instead. All of them share appendGrouped for the groups of three and nonFinite for
 * NaN and infinities.
 */
#include "core/money_format.h"

#include <charconv>
#include <cmath>

namespace fendix {
namespace {

constexpr std::string_view kGroupSeparator = "\u202F";
constexpr std::string_view kEuroSuffix = " €";

// A separator goes before a digit when the number of digits left is a multiple of three: in
// "1234567" that is before the 2 (6 left) and the 5 (3 left). digits must hold no sign or comma.
void appendGrouped(std::string& out, std::string_view digits) {
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += kGroupSeparator;
    out += digits[i];
  }
}

// Integer digits of a non-negative whole number.
std::string integerDigits(double whole) {
  // The largest double has 309 integer digits, so 400 characters always suffice and the result
  // needs no error check.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
  return std::string(buf, res.ptr);
}

std::string nonFinite(double x) {
  if (std::isnan(x)) return "NaN" + std::string(kEuroSuffix);
  return std::string(x < 0 ? "-∞" : "∞") + std::string(kEuroSuffix);
}

// Cents of |x| rounded half away from zero, decided on the exact decimal expansion.
std::string roundedCentDigits(double magnitude) {
  // 60 decimals hold every double of magnitude ≥ 1/256 exactly; anything smaller
  // rounds to 0,00 whatever happens in its far digits.
  char buf[1200];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 60);
  std::string exact(buf, res.ptr);
  std::size_t point = exact.find('.');
  // Integer digits and the first two decimals form the cents: 0.125 gives "012", and its third
  // decimal, 5, then raises it to "013".
  std::string digits = exact.substr(0, point) + exact.substr(point + 1, 2);
  if (exact[point + 3] >= '5') {
    // Carries through trailing nines: "129" becomes "130", while "999" turns into "000" and gets a
    // leading 1, "1000".
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  // Leading zeros go, so "013" is returned as "13". Zero must come back as exactly "0", because
  // appendMoney compares with that to drop the sign.
  std::size_t nonZero = digits.find_first_not_of('0');
  return nonZero == std::string::npos ? "0" : digits.substr(nonZero);
}

}  // namespace

double roundHalfUp(double x) {
  // Comparing the remainder avoids floor(x + 0.5), where the addition itself can round up a value
  // just below a half. For -2.5, floor is -3 and the remainder 0.5, giving -2.
  double r = std::floor(x);
  return (x - r >= 0.5) ? r + 1 : r;
}

void appendMoney(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += nonFinite(x);
    return;
  }
  double magnitude = std::fabs(x);
  char buf[32];
  // Declared out here because cents may point into it until the end of the function.
  std::string slow;
  std::string_view cents;
  // Fast path: far from a half cent, the product's rounding error cannot change the result.
  double y = magnitude * 100;
  double whole = std::floor(y);
  // Below 1e9 the product stays under 1e11, where neighbouring doubles are about 1.5e-5 apart,
  // well inside the 1e-3 margin. 1.15 * 100 comes out just under 115: whole is 114, the remainder
  // is above 0.5, and n is 115.
  if (magnitude < 1e9 && std::fabs(y - whole - 0.5) > 1e-3) {
    auto n = static_cast<unsigned long long>(whole) + (y - whole > 0.5 ? 1 : 0);
    cents = std::string_view(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
  } else {
    slow = roundedCentDigits(magnitude);
    cents = slow;
  }
  // The sign is decided after rounding, so -0.001 is written "0,00 €" and not "-0,00 €".
  if (x < 0 && cents != "0") out += '-';
  // Fewer than three digits means less than one euro: "5" becomes "0,05" and "50" becomes "0,50".
  if (cents.size() < 3) {
    out += "0,";
    if (cents.size() < 2) out += '0';
    out += cents;
  } else {
    appendGrouped(out, cents.substr(0, cents.size() - 2));
    out += ',';
    out += cents.substr(cents.size() - 2);
  }
  out += kEuroSuffix;
}

std::string formatMoney(double x) {
  std::string out;
  appendMoney(out, x);
  return out;
}

std::string formatEuros(double x) {
  if (!std::isfinite(x)) return nonFinite(x);
  double r = roundHalfUp(x);
  std::string out;
  // Tests the rounded value: -0.5 rounds to 0 and gets no sign.
  if (r < 0) out += '-';
  appendGrouped(out, integerDigits(std::fabs(r)));
  out += kEuroSuffix;
  return out;
}

std::string formatSignedEuros(double x) {
  std::string out = x >= 0 ? "+" : "\u2212";
  double magnitude = std::fabs(x);
  // The magnitude is passed, not x, because the sign is already in out.
  if (!std::isfinite(magnitude)) return out + nonFinite(magnitude);
  appendGrouped(out, integerDigits(roundHalfUp(magnitude)));
  out += kEuroSuffix;
  return out;
}

}  // namespace fendix
