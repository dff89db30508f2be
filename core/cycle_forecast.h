#pragma once
// The cycle's forecast: the occurrences of recurring movements still to come in it, and
// the movements the cycle will hold once they are posted.

#include <optional>
#include <string_view>
#include <vector>

#include "core/cycles.h"
#include "core/schedule_rules.h"

namespace fendix {

// The days of a cycle label: "2024 avril" runs from 2024-03-27 to 2024-04-26; none for a
// label that names no month.
std::optional<DateRange> cycleDates(std::string_view label);

// The occurrences of the cycle that the ledger lacks (neither posted nor deleted), of
// schedules neither deleted nor paused, automatic or waiting for confirmation, in date order.
std::vector<Occurrence> cycleUpcoming(const std::vector<Schedule>& schedules, const std::vector<Transaction>& all,
                                      std::string_view cycle);

// `visible` followed by the movements the occurrences will post.
std::vector<Transaction> withUpcoming(std::vector<Transaction> visible, const std::vector<Occurrence>& upcoming);

}  // namespace fendix
