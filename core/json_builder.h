#pragma once
// Reader internals shared by the document reader and the direct movement-list reader:
// the push-parser handler that builds our ordered document model. Include only from
// core's .cpp files (it pulls in Boost.JSON's parser).

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/member_index.h"

namespace fendix::json::detail {

namespace bj = boost::json;

// An array index as JavaScript sees it: canonical decimal below 2^32 - 1.
inline bool isIndexKey(std::string_view k) {
  if (k.empty() || k.size() > 10) return false;
  if (k.size() > 1 && k[0] == '0') return false;
  for (char c : k)
    if (c < '0' || c > '9') return false;
  return std::stoull(std::string(k)) < 4294967295ULL;
}

// JavaScript objects list index-like keys first, in ascending numeric order.
inline void orderLikeJavaScript(Object& o) {
  bool any = std::any_of(o.begin(), o.end(), [](const Member& m) { return isIndexKey(m.first); });
  if (!any) return;
  std::stable_partition(o.begin(), o.end(), [](const Member& m) { return isIndexKey(m.first); });
  auto end = std::find_if(o.begin(), o.end(), [](const Member& m) { return !isIndexKey(m.first); });
  std::stable_sort(o.begin(), end, [](const Member& a, const Member& b) {
    return std::stoull(a.first) < std::stoull(b.first);
  });
}

// Builds a Value from push-parser events. `open` and `setKey` let another handler hand
// over a container it has started itself.
class Builder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Value result;

  // Continues a container that another handler began; members then go to `key`.
  void open(Value container, std::string key = {}) { stack_.push_back(Frame{std::move(container), std::move(key), {}}); }
  void setKey(std::string key) { stack_.back().key = std::move(key); }
  // No container is open: the last value completed is in `result`.
  bool idle() const { return stack_.empty(); }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }

  bool on_array_begin(bj::error_code&) {
    stack_.push_back(Frame{Value(Array{}), {}, {}});
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) { return close(); }

  bool on_object_begin(bj::error_code&) {
    stack_.push_back(Frame{Value(Object{}), {}, {}});
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    orderLikeJavaScript(stack_.back().value.asObject());
    return close();
  }

  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    bool ok = add(Value(std::move(text_)));
    text_.clear();
    return ok;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    stack_.back().key = std::move(text_);
    text_.clear();
    return true;
  }

  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view, bj::error_code&) {
    number_.clear();
    return add(Value(static_cast<double>(i)));
  }
  bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
    number_.clear();
    return add(Value(static_cast<double>(u)));
  }
  bool on_double(double d, bj::string_view s, bj::error_code&) {
    // The push parser's own conversion may be one unit off in the last place;
    // read the digits again with a correctly rounding conversion.
    number_.append(s.data(), s.size());
    double exact = d;
    auto [p, ec] = std::from_chars(number_.data(), number_.data() + number_.size(), exact);
    if (ec == std::errc::result_out_of_range) exact = d;
    (void)p;
    number_.clear();
    return add(Value(exact));
  }
  bool on_bool(bool b, bj::error_code&) { return add(Value(b)); }
  bool on_null(bj::error_code&) { return add(Value(nullptr)); }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  struct Frame {
    Value value;
    std::string key;
    MemberIndex members;  // of an object
  };

  bool close() {
    Value done = std::move(stack_.back().value);
    stack_.pop_back();
    return add(std::move(done));
  }

  bool add(Value v) {
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.value.isArray()) {
      top.value.asArray().push_back(std::move(v));
    } else {
      // A repeated key keeps its first place and takes the last value.
      Object& o = top.value.asObject();
      if (Value* same = top.members.find(o, top.key))
        *same = std::move(v);
      else
        o.emplace_back(std::move(top.key), std::move(v));
    }
    return true;
  }

  std::vector<Frame> stack_;
  std::string text_;
  std::string number_;
};


// Runs a push parser over the whole text; throws ParseError with the reader's message.
template <typename Handler>
void runParser(boost::json::basic_parser<Handler>& parser, std::string_view text) {
  boost::json::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  if (ec) throw ParseError::at(text, used);
}

inline boost::json::parse_options readerOptions() {
  boost::json::parse_options opts;
  opts.max_depth = 2000;
  return opts;
}

// A JSON text as the push parser can take it. An escaped surrogate without its pair
// ("\ud800") is valid JSON, which JavaScript reads as a lone UTF-16 unit, while the parser
// refuses it: such escapes are handed over in their three-byte form (ED A0 80), which
// json::write escapes again, so the text comes back as JSON.stringify writes it.
class ReaderText {
 public:
  explicit ReaderText(std::string_view text);
  std::string_view text() const { return rewritten_ ? std::string_view(*rewritten_) : original_; }
  // readerOptions, letting the three-byte forms through when there are some.
  boost::json::parse_options options() const;

 private:
  std::string_view original_;
  std::optional<std::string> rewritten_;
};

}  // namespace fendix::json::detail
