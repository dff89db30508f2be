#pragma once
// The answers the page asks for first once a vault is open (the dashboard of the cycle
// shown at start, and the trends card), kept beside the device copy: the next start
// answers them while the ledger is still being read. They are kept for the day they were
// made on, as the automatic cycle and its figures depend on it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.h"

namespace fendix::shell {

struct FirstScreenTrends {
  std::size_t count = 0;  // the cycles the page asked for
  json::Value view;
};

// {day, dashboard, trends?: {count, view}} as a JSON text.
std::string firstScreenText(std::string_view today, const json::Value& dashboard,
                            const std::optional<FirstScreenTrends>& trends);

// The stored answer to `method` with `params` on `today`, when one was kept for exactly
// that question on that day; none otherwise.
std::optional<json::Value> firstScreenAnswer(const json::Value& stored, std::string_view method,
                                             const json::Value& params, std::string_view today);

}  // namespace fendix::shell
