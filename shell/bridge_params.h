#pragma once
// Reading a bridge call's parameters. The page sends what it has; the names say what a
// missing or wrong-typed parameter becomes: the `required…` readers throw, the others
// fall back to an empty or zero value.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_value.h"

namespace fendix::shell {

// The parameter `key`, or null when the call has none.
const json::Value& param(const json::Value& params, std::string_view key);
// The text of `key`; fails with a message naming it when absent or not text.
const std::string& requiredText(const json::Value& params, std::string_view key);
// The text of `key`, or "" when absent or not text.
std::string optionalText(const json::Value& params, std::string_view key);
// The number of `key`, or NaN when absent or not a number (so a check refuses it).
double numberOrNaN(const json::Value& params, std::string_view key);
// A non-negative count, or 0 when absent, negative or not a number.
std::size_t optionalCount(const json::Value& params, std::string_view key);

}  // namespace fendix::shell
