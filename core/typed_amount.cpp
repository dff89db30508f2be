#include "core/typed_amount.h"

#include <string>
#include <vector>

#include "core/white_space.h"

namespace fendix {
namespace {

constexpr std::int64_t kLimitEuros = 1'000'000'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Byte length of a space that may group thousands at `pos`: U+0020, U+00A0 or U+202F.
std::size_t groupSpaceAt(std::string_view text, std::size_t pos) {
  for (std::string_view space : {std::string_view(" "), std::string_view("\u00A0"), std::string_view("\u202F")})
    if (text.substr(pos).starts_with(space)) return space.size();
  return 0;
}

// The whole euros of `text` ("1 250", "1.250", "12"), or none unless its digits are one
// run or groups of three after the first, all split by the same kind of separator. A
// point or comma groups only before a decimal mark of the other kind (`decimalMark`,
// 0 for none): without one, "1.250" could as well be 1,25.
std::optional<std::int64_t> wholeEuros(std::string_view text, char decimalMark) {
  std::vector<std::string_view> groups;
  char kind = 0;  // the separator between groups, ' ' for any of the spaces
  for (std::size_t i = 0;;) {
    std::size_t end = i;
    while (end < text.size() && isDigit(text[end])) ++end;
    if (end == i) return std::nullopt;  // no digit, or a separator first, last or twice in a row
    groups.push_back(text.substr(i, end - i));
    if (end == text.size()) break;
    std::size_t width = groupSpaceAt(text, end);
    char separator = ' ';
    if (width == 0) {
      separator = text[end];
      if (separator != ',' && separator != '.') return std::nullopt;
      width = 1;
    }
    if (kind != 0 && kind != separator) return std::nullopt;
    kind = separator;
    i = end + width;
  }
  if (kind != 0) {
    if (kind != ' ' && (decimalMark == 0 || decimalMark == kind)) return std::nullopt;
    if (groups.front().size() > 3) return std::nullopt;
    for (std::size_t g = 1; g < groups.size(); ++g)
      if (groups[g].size() != 3) return std::nullopt;
  }
  std::int64_t value = 0;
  for (std::string_view group : groups)
    for (char c : group) {
      value = value * 10 + (c - '0');
      if (value >= kLimitEuros) return std::nullopt;
    }
  return value;
}

}  // namespace

double TypedAmount::euros() const {
  double magnitude = static_cast<double>(cents) / 100;
  return sign == Sign::Minus ? -magnitude : magnitude;
}

std::optional<TypedAmount> readAmount(std::string_view text) {
  text = trimWhiteSpace(text);
  TypedAmount out;
  if (text.starts_with("-") || text.starts_with("+")) {
    out.sign = text[0] == '-' ? TypedAmount::Sign::Minus : TypedAmount::Sign::Plus;
    text.remove_prefix(1);
  } else if (text.starts_with("\u2212")) {  // the minus sign the dashboard writes
    out.sign = TypedAmount::Sign::Minus;
    text.remove_prefix(std::string_view("\u2212").size());
  }
  text = trimWhiteSpace(text);

  std::int64_t fraction = 0;
  char decimalMark = 0;
  std::size_t mark = text.find_last_of(",.");
  if (mark != std::string_view::npos) {
    std::string_view decimals = text.substr(mark + 1);
    bool digitsOnly = !decimals.empty() && decimals.size() <= 2 && isDigit(decimals[0]) &&
                      (decimals.size() == 1 || isDigit(decimals[1]));
    if (digitsOnly) {
      decimalMark = text[mark];
      fraction = (decimals[0] - '0') * 10 + (decimals.size() == 2 ? decimals[1] - '0' : 0);
      text = text.substr(0, mark);
    }
  }
  std::optional<std::int64_t> euros = wholeEuros(text, decimalMark);
  if (!euros) return std::nullopt;
  out.cents = *euros * 100 + fraction;
  return out;
}

}  // namespace fendix
