/*
 * Members are found by a linear scan of the ordered vector, and setting a key reuses that scan so
 * it adds no duplicate.
 */
#include "core/json_value.h"

#include <algorithm>

namespace fendix::json {

const Value* Value::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  for (const Member& m : asObject())
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

void Value::set(std::string_view key, Value v) {
  // Any other kind of value, null included, is dropped here for an empty object.
  if (!isObject()) data_ = Object{};
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return;
  }
  asObject().emplace_back(std::string(key), std::move(v));
}

}  // namespace fendix::json
