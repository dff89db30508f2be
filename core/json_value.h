#pragma once
// A small JSON document model that keeps what the app must write back unchanged:
// object members in their order, numbers as the doubles JavaScript would hold.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace fendix::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
// Members in document order; keys are unique once the reader has built it.
using Object = std::vector<Member>;

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(double d) : data_(d) {}
  Value(int i) : data_(static_cast<double>(i)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  bool isNull() const { return data_.index() == 0; }
  bool isBool() const { return data_.index() == 1; }
  bool isNumber() const { return data_.index() == 2; }
  bool isString() const { return data_.index() == 3; }
  bool isArray() const { return data_.index() == 4; }
  bool isObject() const { return data_.index() == 5; }

  bool asBool() const { return std::get<bool>(data_); }
  double asNumber() const { return std::get<double>(data_); }
  const std::string& asString() const { return std::get<std::string>(data_); }
  const Array& asArray() const { return std::get<Array>(data_); }
  Array& asArray() { return std::get<Array>(data_); }
  const Object& asObject() const { return std::get<Object>(data_); }
  Object& asObject() { return std::get<Object>(data_); }

  // The member `key` of an object, or nullptr when this is no object or lacks it.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Sets `key`, keeping its place when it exists, appending it otherwise.
  void set(std::string_view key, Value v);

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data_;
};

// Raised by the reader. A fault in the JSON text itself says on which line it lies
// ("JSON invalide (ligne 3)"): a person finds a line in an editor, not a byte offset.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The fault at byte `offset` of `text`.
  static ParseError at(std::string_view text, std::size_t offset);
  // The line of the fault, from 1; 0 when the text is valid JSON of the wrong shape.
  std::size_t line() const { return line_; }

 private:
  std::size_t line_ = 0;
};

// Reads any valid JSON text. Duplicate keys keep the last value at the first key's
// place, and keys that are array indices come first in ascending order, as JavaScript does.
Value parse(std::string_view text);

// Writes `v` as JavaScript's JSON.stringify(v, null, 2) does: two-space indent, one
// member or element per line, [] and {} when empty, non-ASCII text unescaped.
std::string write(const Value& v);
void writeTo(std::string& out, const Value& v, int depth);

// Appends the JSON string literal of `s` (UTF-8), escaping as JSON.stringify does.
void appendQuoted(std::string& out, std::string_view s);

// The text JavaScript gives for a number: shortest round-trip digits, 2000 not 2e3,
// exponent form from 1e21 and below 1e-6; NaN and infinities are null in JSON.
std::string numberText(double d);
void appendNumber(std::string& out, double d);

// Two-space indentation for `depth` levels.
void appendIndent(std::string& out, int depth);

}  // namespace fendix::json
