#pragma once
// Which records of the controller's list changed since some point (the last save of the
// device copy, the last synchronisation), so that each of those costs what changed.
// Between two replacements of the whole list the list only grows at its ends, so a record
// is named by its rank: its position less the records put in front of it since the
// replacement. That name holds still while records are added before it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fendix {

class ListChanges {
 public:
  // What changed since the previous take, the list as it is now.
  struct Taken {
    bool whole = true;        // the list was replaced (or never taken): take everything
    std::size_t front = 0;    // records put in front since
    std::vector<std::size_t> positions;  // changed or new records, ascending (the front ones included)
  };

  void replaced();
  void putInFront(std::size_t count);
  void changed(std::size_t position);
  // Records appended at the end, now at [from, to).
  void appended(std::size_t from, std::size_t to);
  Taken take();

 private:
  bool whole_ = true;
  std::int64_t front_ = 0;         // records put in front since the replacement
  std::int64_t frontAtTake_ = 0;   // front_ at the previous take
  std::vector<std::int64_t> ranks_;  // unsorted, may repeat
};

}  // namespace fendix
