#pragma once
// The two matching passes of a statement check, on lines and transactions already in
// check order. Both are greedy and first fit: a line takes the first eligible
// transaction in order, and a matched transaction is never reconsidered.
//  1. exact: equal amounts, at most 4 days apart;
//  2. near, for what is left: same sign (0 with the positives), at most 2 days apart,
//     |a − b| / max(|a|, |b|) ≤ 0.2.
// The transactions are indexed (by amount, then by sign and day) so that a line only
// looks at the transactions it could match.

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace fendix {

inline constexpr std::int64_t kNoDay = std::numeric_limits<std::int64_t>::min();

struct MatchInput {
  double montant;
  std::int64_t day;  // day number of the date's first ten characters, or kNoDay
};

struct MatchResult {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nearPairs;  // (line, transaction), in order made
  std::vector<bool> lineMatched;
  std::vector<bool> transactionMatched;
};

MatchResult matchGreedy(std::span<const MatchInput> lines, std::span<const MatchInput> transactions);

// The day number of a date text, consistent with dayDistance; kNoDay when unreadable.
std::int64_t dayNumber(std::string_view date);

}  // namespace fendix
