#include "statement/reconcile_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

namespace fendix {
namespace {

// A text of at most 16 characters among '-' and the digits, as a number that orders
// like the text: one 4-bit code a character ('-' 1, '0'..'9' 2..11), 0 past the end.
// 4-bit codes of the characters a packed text may hold; 0 for any other.
constexpr std::array<std::uint8_t, 256> kDigitCodes = [] {
  std::array<std::uint8_t, 256> codes{};
  codes['-'] = 1;
  for (int c = '0'; c <= '9'; ++c) codes[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0' + 2);
  return codes;
}();

std::optional<std::uint64_t> packDigits(std::string_view s) {
  if (s.size() > 16) return std::nullopt;
  std::uint64_t key = 0;
  for (char c : s) {
    std::uint64_t code = kDigitCodes[static_cast<unsigned char>(c)];
    if (code == 0) return std::nullopt;
    key = (key << 4) | code;
  }
  return s.empty() ? 0 : key << (4 * (16 - s.size()));
}

// Texts of at most 16 characters among '-' and the digits (dates in their fixed form)
// are ordered by their packed number, amounts by a number in the same order as the
// amounts (0 and -0 equal); equal entries keep their first order.
struct PackedKey {
  std::uint64_t date;
  std::uint64_t montant;
  std::uint32_t index;
};

// Orders each run of equal dates by amount and first position (comparisons among the
// few movements of one day).
void sortEachDayByAmount(std::vector<PackedKey>& keys) {
  auto byAmount = [](const PackedKey& a, const PackedKey& b) {
    return a.montant != b.montant ? a.montant < b.montant : a.index < b.index;
  };
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j].date == keys[i].date) ++j;
    if (j - i > 1)
      std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(j), byAmount);
    i = j;
  }
}

// Sorts by date with a stable radix sort on its bytes, then each day by amount.
void sortPacked(std::vector<PackedKey>& keys) {
  auto byteOf = [](const PackedKey& k, int b) { return static_cast<std::size_t>((k.date >> (8 * b)) & 0xFF); };
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  for (const PackedKey& k : keys)
    for (int b = 0; b < 8; ++b) ++counts[static_cast<std::size_t>(b)][byteOf(k, b)];
  std::vector<PackedKey> spare(keys.size());
  for (int b = 0; b < 8; ++b) {
    auto& count = counts[static_cast<std::size_t>(b)];
    if (count[byteOf(keys.front(), b)] == keys.size()) continue;  // every key has this byte
    std::uint32_t offset = 0;
    for (std::uint32_t& c : count) {
      std::uint32_t n = c;
      c = offset;
      offset += n;
    }
    for (const PackedKey& k : keys) spare[count[byteOf(k, b)]++] = k;
    keys.swap(spare);
  }
  sortEachDayByAmount(keys);
}

std::uint64_t amountOrder(double x) {
  if (x == 0) x = 0;  // -0 sorts with 0
  auto bits = std::bit_cast<std::uint64_t>(x);
  return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Keys in date order by one counting pass when every date is a calendar day written
// YYYY-MM-DD with its day number given (day numbers then order as the texts) and the
// days span not much more than there are entries, as a statement's or a ledger's do;
// false otherwise. A key's date is then its day number.
bool sortByDay(const std::vector<OrderEntry>& entries, std::vector<PackedKey>& keys) {
  if (entries.empty()) return false;
  std::int64_t first = entries[0].day, last = entries[0].day;
  for (const OrderEntry& e : entries) {
    if (e.day == kNoDay || e.date.size() != 10) return false;
    first = std::min(first, e.day);
    last = std::max(last, e.day);
  }
  if (static_cast<std::uint64_t>(last - first) > 2 * entries.size() + 4096) return false;
  std::vector<std::uint32_t> start(static_cast<std::size_t>(last - first) + 2, 0);
  for (const OrderEntry& e : entries) ++start[static_cast<std::size_t>(e.day - first) + 1];
  for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  keys.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const OrderEntry& e = entries[i];
    keys[start[static_cast<std::size_t>(e.day - first)]++] = {static_cast<std::uint64_t>(e.day), amountOrder(e.montant),
                                                              static_cast<std::uint32_t>(i)};
  }
  sortEachDayByAmount(keys);
  return true;
}

// Keys in date order when every date is a packed text (the radix sort); false otherwise.
bool sortByDigits(const std::vector<OrderEntry>& entries, std::vector<PackedKey>& keys) {
  keys.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto date = packDigits(entries[i].date);
    if (!date) return false;
    keys[i] = {*date, amountOrder(entries[i].montant), static_cast<std::uint32_t>(i)};
  }
  if (keys.empty()) return false;
  sortPacked(keys);
  return true;
}

struct SortKey {
  std::uint64_t date;  // packed date when `packed`
  double montant;
  std::uint32_t index;
  bool packed;
};

// Any texts: dates compared in the collation wherever one of the two is not packed.
std::vector<SortKey> generalOrder(const std::vector<OrderEntry>& entries, const Collation& collation,
                                  bool fastDates) {
  std::vector<SortKey> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto packed = fastDates ? packDigits(entries[i].date) : std::nullopt;
    keys[i] = {packed.value_or(0), entries[i].montant, static_cast<std::uint32_t>(i), packed.has_value()};
  }
  auto dateOrder = [&](const SortKey& a, const SortKey& b) {
    if (a.packed && b.packed) return a.date < b.date ? -1 : (a.date > b.date ? 1 : 0);
    return collation.compare(entries[a.index].date, entries[b.index].date);
  };
  std::stable_sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    int d = dateOrder(a, b);
    return d != 0 ? d < 0 : a.montant < b.montant;
  });
  return keys;
}

}  // namespace

std::vector<std::uint32_t> collatedOrder(const std::vector<OrderEntry>& entries, const Collation& collation) {
  std::vector<std::uint32_t> order(entries.size());
  // Indices of neighbours equal on date and amount, to order by their tie text.
  std::vector<bool> tiedWithNext(entries.size(), false);

  std::vector<PackedKey> packed;
  if (collation.digitsSortAsBytes() && (sortByDay(entries, packed) || sortByDigits(entries, packed))) {
    for (std::size_t i = 0; i < packed.size(); ++i) {
      order[i] = packed[i].index;
      tiedWithNext[i] = i + 1 < packed.size() && packed[i].date == packed[i + 1].date &&
                        packed[i].montant == packed[i + 1].montant;
    }
  } else {
    std::vector<SortKey> keys = generalOrder(entries, collation, collation.digitsSortAsBytes());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      order[i] = keys[i].index;
      if (i + 1 == keys.size()) continue;
      const SortKey &a = keys[i], &b = keys[i + 1];
      bool sameDate = a.packed && b.packed ? a.date == b.date
                                           : collation.compare(entries[a.index].date, entries[b.index].date) == 0;
      tiedWithNext[i] = sameDate && a.montant == b.montant;
    }
  }

  // Runs equal on date and amount (rare) are ordered by their tie text.
  auto tieBefore = [&](std::uint32_t a, std::uint32_t b) {
    std::string_view x = entries[a].tie, y = entries[b].tie;
    return x != y && collation.compare(x, y) < 0;  // the same text is never before itself
  };
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (tiedWithNext[j]) ++j;
    if (j > i)
      std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j + 1),
                       tieBefore);
    i = j + 1;
  }
  return order;
}

}  // namespace fendix
