#pragma once
// The order in which a statement check walks lines and transactions: by date, then
// amount (smallest first), then a tie text (the line's key, the transaction's id),
// texts in alphabetical order of the language; entries equal on all three keep their
// order.

#include <cstdint>
#include <string_view>
#include <vector>

#include "statement/collation.h"
#include "statement/reconcile_match.h"

namespace fendix {

struct OrderEntry {
  std::string_view date;
  double montant;
  std::string_view tie;
  std::int64_t day = kNoDay;  // dayNumber(date) where the caller has it: a faster sort
};

// The indices of `entries` in that order.
std::vector<std::uint32_t> collatedOrder(const std::vector<OrderEntry>& entries, const Collation& collation);

}  // namespace fendix
