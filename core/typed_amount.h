#pragma once
// Amounts as people type them, whichever their keyboard or habit: the one reader behind
// quick entry, the correction dialog, fendix-cli and the history's search by amount.

#include <cstdint>
#include <optional>
#include <string_view>

namespace fendix {

struct TypedAmount {
  enum class Sign { None, Minus, Plus };

  std::int64_t cents = 0;  // the magnitude
  Sign sign = Sign::None;  // as typed: "-12,5" or "−12,5" is Minus, "+12,5" Plus, "12,5" None

  // Signed euros; no sign reads as positive.
  double euros() const;
};

// What the screens say beside a field whose amount cannot be read.
inline constexpr std::string_view kInvalidAmount = "Montant invalide";

// Reads "12,50", "12.50", "1250", "-12,5", "+12,5", "1 250,50" (a space, U+00A0 or
// U+202F between groups of three), "1.250,00" and "1,250.00" (1 250 €). A comma or a
// point followed by one or two digits at the end is the decimal mark; any other comma or
// point must group thousands, and only before a decimal mark of the other kind. White
// space around the text is ignored. Gives none for anything else: "12,505", "1.2.3",
// "12,5,0", letters, an empty text, and "1,250" or "1.250", which could be 1,25 € as well
// as 1 250 €. Amounts of a thousand billion euros or more are none too.
std::optional<TypedAmount> readAmount(std::string_view text);

}  // namespace fendix
