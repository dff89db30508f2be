#pragma once
// Finding a key among the members of an object while it is being read, for the reader's
// handling of repeated keys. A scan per key would make an object of n keys cost n²/2
// comparisons: 80,000 keys, half a minute. Past a few members the keys are kept in an
// ordered map instead: n log n comparisons whatever the keys are, where a hash table
// would let chosen keys collide.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/json_value.h"

namespace fendix::json::detail {

// Key comparisons made on this thread while looking for repeated keys. Tests read it to
// tell how the work grows with an object's size without timing anything.
inline thread_local std::uint64_t keyComparisons = 0;

class MemberIndex {
 public:
  // The value of the member of `o` named `key`, or nullptr. `o` is the one object this
  // index serves; between calls it may only grow at its end.
  Value* find(Object& o, std::string_view key) {
    if (o.size() <= kScanned) {
      for (Member& m : o)
        if (CountedLess::same(m.first, key)) return &m.second;
      return nullptr;
    }
    for (; indexed_ < o.size(); ++indexed_) byKey_.emplace(o[indexed_].first, indexed_);
    auto it = byKey_.find(key);
    return it == byKey_.end() ? nullptr : &o[it->second].second;
  }

 private:
  static constexpr std::size_t kScanned = 8;

  struct CountedLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
      ++keyComparisons;
      return a < b;
    }
    static bool same(std::string_view a, std::string_view b) {
      ++keyComparisons;
      return a == b;
    }
  };

  std::map<std::string, std::size_t, CountedLess> byKey_;
  std::size_t indexed_ = 0;  // members of the object already in byKey_
};

}  // namespace fendix::json::detail
