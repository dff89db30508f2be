#pragma once
// Where "now" and new identifiers come from. "Now" is written as the ledger writes it:
// ISO 8601 in UTC with milliseconds and a final Z. Both sources are injectable so tests
// are deterministic.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/new_id.h"

namespace fendix {

using Clock = std::function<std::string()>;
// Makes new identifiers (device ids, store ids, movement ids).
using IdMaker = std::function<std::string()>;

// 2024-03-10T09:05:01.042Z
std::string isoTimestamp(std::chrono::system_clock::time_point t);
// isoTimestamp of the system clock's now.
std::string isoNow();
// `now`, or one millisecond after `previous` when `now` is not later (another device's
// clock ahead of ours, or two stamps within one millisecond): a stamp that must win the
// merge over `previous`. `previous` in another form than isoTimestamp's leaves `now`.
std::string stampAfter(std::string now, std::string_view previous);

}  // namespace fendix
