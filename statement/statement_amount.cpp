#include "statement/statement_amount.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "statement/statement_text.h"

namespace fendix {
namespace {

constexpr double kTwoPow53 = 9007199254740992.0;  // from here on every double is whole

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// |x| in whole cents, rounded half up on its exact binary value; 0 ≤ magnitude < 2^53.
std::uint64_t centsOf(double magnitude) {
  auto bits = std::bit_cast<std::uint64_t>(magnitude);
  auto biased = static_cast<int>(bits >> 52);  // the sign bit is clear
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= std::uint64_t{1} << 52;
  int shift = 1075 - std::max(biased, 1);       // magnitude = mantissa / 2^shift, shift ≥ 0
  std::uint64_t hundredfold = mantissa * 100;   // below 2^60
  if (shift == 0) return hundredfold;
  if (shift > 60) return 0;  // less than half a cent
  std::uint64_t whole = hundredfold >> shift;
  std::uint64_t rest = hundredfold & ((std::uint64_t{1} << shift) - 1);
  return whole + (rest >= (std::uint64_t{1} << (shift - 1)) ? 1 : 0);
}

// Appends "123.45" for 12345 cents.
void appendCents(std::string& out, std::uint64_t cents) {
  char buf[24];
  char* end = std::to_chars(buf, buf + 20, cents / 100).ptr;
  end[0] = '.';
  end[1] = static_cast<char>('0' + cents % 100 / 10);
  end[2] = static_cast<char>('0' + cents % 10);
  out.append(buf, end + 3);
}

// A decimal number as JavaScript's Number() reads one without hex, Infinity or
// surrounding white space: [+-] digits [. digits] [e [+-] digits], at least one digit
// before the exponent.
struct DecimalText {
  bool negative = false;
  std::string_view integer, fraction;  // digits
  bool hasExponent = false;
  long exponent = 0;  // clamped far beyond any double's range
};

std::optional<DecimalText> readDecimal(std::string_view s) {
  DecimalText d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  std::size_t start = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  d.integer = s.substr(start, i - start);
  if (i < s.size() && s[i] == '.') {
    start = ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
    d.fraction = s.substr(start, i - start);
  }
  if (d.integer.empty() && d.fraction.empty()) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    d.hasExponent = true;
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    start = i;
    while (i < s.size() && isDigit(s[i])) {
      if (d.exponent < 1000000) d.exponent = d.exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == start) return std::nullopt;
    if (negativeExponent) d.exponent = -d.exponent;
  }
  if (i != s.size()) return std::nullopt;
  return d;
}

// The common "1234.5" form: at most two decimals, no exponent, under 10^12. Its double
// is already the nearest to a whole number of cents, so the cents are exact.
std::optional<double> readPlainCents(const DecimalText& d) {
  if (d.hasExponent || d.fraction.size() > 2) return std::nullopt;
  std::string_view integer = d.integer;
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  if (integer.size() > 12) return std::nullopt;
  std::uint64_t cents = 0;
  for (char c : integer) cents = cents * 10 + static_cast<std::uint64_t>(c - '0');
  for (std::size_t k = 0; k < 2; ++k)
    cents = cents * 10 + (k < d.fraction.size() ? static_cast<std::uint64_t>(d.fraction[k] - '0') : 0);
  double value = static_cast<double>(cents) / 100;
  return d.negative ? -value : value;
}

// Any other form; none when it is beyond the range of a double.
std::optional<double> readGeneral(std::string_view text, const DecimalText& d) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large, or too small to be anything but 0: tell them apart by the position of
    // the first significant digit.
    std::size_t lead = d.integer.find_first_not_of('0');
    long magnitude = lead != std::string_view::npos
                         ? static_cast<long>(d.integer.size() - lead)
                         : -static_cast<long>(std::min(d.fraction.find_first_not_of('0'), d.fraction.size()));
    if (magnitude + d.exponent > 0) return std::nullopt;
    return d.negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return roundToCents(value);
}

// The usual cell of a bank's export, already trimmed: [+-] up to twelve digits (single
// spaces may group them), then nothing or ',' and one or two digits ("-1 234,56",
// "37,9", "12"). The general reading below gives such a cell exactly this value: none
// when the cell has another form.
std::optional<double> readUsualAmount(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t cents = 0;
  std::size_t digits = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (isDigit(c)) {
      cents = cents * 10 + static_cast<std::uint64_t>(c - '0');
      if (++digits > 12) return std::nullopt;
    } else if (c == ' ' && digits > 0 && i + 1 < s.size() && isDigit(s[i + 1])) {
      continue;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  std::size_t decimals = 0;
  if (i < s.size()) {
    if (s[i] != ',' || s.size() - i - 1 < 1 || s.size() - i - 1 > 2) return std::nullopt;
    for (++i; i < s.size(); ++i, ++decimals) {
      if (!isDigit(s[i])) return std::nullopt;
      cents = cents * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
  }
  for (; decimals < 2; ++decimals) cents *= 10;
  double value = static_cast<double>(cents) / 100;
  return negative ? -value : value;
}

}  // namespace

double roundToCents(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= kTwoPow53) return x;
  std::uint64_t cents = centsOf(std::fabs(x));
  double magnitude;
  if (cents < static_cast<std::uint64_t>(kTwoPow53)) {
    magnitude = static_cast<double>(cents) / 100;  // one correctly rounded division
  } else {
    std::string text;
    appendCents(text, cents);
    std::from_chars(text.data(), text.data() + text.size(), magnitude);
  }
  return x < 0 ? -magnitude : magnitude;
}

std::string twoDecimals(double x) {
  std::string out;
  appendTwoDecimals(out, x);
  return out;
}

void appendTwoDecimals(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (x < 0) out += '-';
  double magnitude = std::fabs(x);
  if (std::isinf(x)) {
    out += "Infinity";
  } else if (magnitude >= kTwoPow53) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 2);
    out.append(buf, res.ptr);
  } else {
    appendCents(out, centsOf(magnitude));
  }
}

std::optional<double> parseStatementAmount(std::string_view cell) {
  std::string_view trimmed = trimWhiteSpace(cell);
  if (trimmed.empty()) return std::nullopt;
  if (auto usual = readUsualAmount(trimmed)) return usual;
  // The cell without white space, then without grouping; short cells stay on the stack.
  char small[64];
  std::string large;
  char* text = small;
  if (trimmed.size() > sizeof small) {
    large.resize(trimmed.size());
    text = large.data();
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < trimmed.size();) {
    auto c = static_cast<unsigned char>(trimmed[i]);
    if (c > ' ' && c < 0x80) {
      text[n++] = trimmed[i++];
    } else if (std::size_t space = whiteSpaceAt(trimmed, i)) {
      i += space;
    } else {
      text[n++] = trimmed[i++];
    }
  }
  bool decimalComma = n >= 2 && isDigit(text[n - 1]) &&
                      (text[n - 2] == ',' || (n >= 3 && isDigit(text[n - 2]) && text[n - 3] == ','));
  std::size_t kept = 0;
  bool commaReplaced = false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (decimalComma) {
      if (c == '.') continue;
      if (c == ',' && !commaReplaced) {
        text[kept++] = '.';
        commaReplaced = true;
        continue;
      }
    } else if (c == ',') {
      continue;
    }
    text[kept++] = c;
  }
  std::string_view number(text, kept);
  if (number.empty()) return 0.0;
  auto decimal = readDecimal(number);
  if (!decimal) return std::nullopt;
  if (auto plain = readPlainCents(*decimal)) return plain;
  return readGeneral(number, *decimal);
}

bool isAmountLike(std::string_view cell) {
  std::string_view s = trimWhiteSpace(cell);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !isDigit(s[i])) return false;
  for (++i; i < s.size();) {
    if (isDigit(s[i]) || s[i] == '.' || s[i] == ',') {
      ++i;
    } else if (std::size_t n = whiteSpaceAt(s, i)) {
      i += n;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace fendix
