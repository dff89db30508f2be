#include "statement/reconcile_order.h"

#include <algorithm>
#include <optional>

namespace fendix {
namespace {

// A text of at most 16 characters among '-' and the digits, as a number that orders
// like the text: one 4-bit code a character ('-' 1, '0'..'9' 2..11), 0 past the end.
std::optional<std::uint64_t> packDigits(std::string_view s) {
  if (s.size() > 16) return std::nullopt;
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    std::uint64_t code = 0;
    if (i < s.size()) {
      char c = s[i];
      if (c == '-')
        code = 1;
      else if (c >= '0' && c <= '9')
        code = static_cast<std::uint64_t>(c - '0') + 2;
      else
        return std::nullopt;
    }
    key = (key << 4) | code;
  }
  return key;
}

struct SortKey {
  std::uint64_t date;  // packed date when `packed`
  double montant;
  std::uint32_t index;
  bool packed;
};

}  // namespace

std::vector<std::uint32_t> collatedOrder(const std::vector<OrderEntry>& entries, const Collation& collation) {
  const bool fastDates = collation.digitsSortAsBytes();
  std::vector<SortKey> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto packed = fastDates ? packDigits(entries[i].date) : std::nullopt;
    keys[i] = {packed.value_or(0), entries[i].montant, static_cast<std::uint32_t>(i), packed.has_value()};
  }
  auto dateOrder = [&](const SortKey& a, const SortKey& b) {
    if (a.packed && b.packed) return a.date < b.date ? -1 : (a.date > b.date ? 1 : 0);
    return collation.compare(entries[a.index].date, entries[b.index].date);
  };
  auto before = [&](const SortKey& a, const SortKey& b) {
    int d = dateOrder(a, b);
    return d != 0 ? d < 0 : a.montant < b.montant;
  };
  std::stable_sort(keys.begin(), keys.end(), before);

  // Runs equal on date and amount (rare) are ordered by their tie text.
  auto tieBefore = [&](const SortKey& a, const SortKey& b) {
    return collation.compare(entries[a.index].tie, entries[b.index].tie) < 0;
  };
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && !before(keys[j - 1], keys[j])) ++j;
    if (j - i > 1) std::stable_sort(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(j), tieBefore);
    i = j;
  }

  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
  return order;
}

}  // namespace fendix
