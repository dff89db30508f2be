/*
 * Typed reads of a call's JSON parameters, all built on param. It returns a null value for an
 * absent key, so the one type test in each reader covers absent and wrong-typed input alike.
 */
#include "shell/bridge_params.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace fendix::shell {

const json::Value& param(const json::Value& params, std::string_view key) {
  static const json::Value none;
  const json::Value* v = params.find(key);
  return v ? *v : none;
}

const std::string& requiredText(const json::Value& params, std::string_view key) {
  const json::Value& v = param(params, key);
  if (!v.isString()) throw std::invalid_argument("Paramètre attendu : " + std::string(key) + " (texte).");
  return v.asString();
}

std::string optionalText(const json::Value& params, std::string_view key) {
  const json::Value& v = param(params, key);
  return v.isString() ? v.asString() : std::string();
}

double numberOrNaN(const json::Value& params, std::string_view key) {
  const json::Value& v = param(params, key);
  return v.isNumber() ? v.asNumber() : std::numeric_limits<double>::quiet_NaN();
}

std::size_t optionalCount(const json::Value& params, std::string_view key) {
  const json::Value& v = param(params, key);
  // Written as a negation so that NaN, which fails the comparison, also gives 0.
  if (!v.isNumber() || !(v.asNumber() >= 0)) return 0;
  // Capped before the cast, since converting a double too large for size_t is undefined: 2.9 gives
  // 2, 1e300 gives 1e15.
  return static_cast<std::size_t>(std::min(v.asNumber(), 1e15));
}

}  // namespace fendix::shell
