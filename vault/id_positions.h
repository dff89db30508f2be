#pragma once
// Where the records of each id stand in the controller's list, so that an edit, a removal
// or an undo finds its movement without walking a million records. Made on first need
// and kept from then on through the list's only in-place growths: records put in front
// and records appended. Like ListChanges, it names a record by its rank (its position less
// the records put in front since the index was made), which holds still while records are
// added before it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/transaction.h"
#include "vault/hash_slots.h"

namespace fendix {

class IdPositions {
 public:
  // The list was replaced: the next find learns it again.
  void forget() { built_ = false; }
  // `list` gained `count` records in front.
  void putInFront(const std::vector<Transaction>& list, std::size_t count);
  // `list` gained records at [from, end).
  void appended(const std::vector<Transaction>& list, std::size_t from);
  // The positions of the records with id `id`, ascending; as recordsWithId.
  std::vector<std::size_t> find(const std::vector<Transaction>& list, std::string_view id);
  std::vector<Transaction*> records(std::vector<Transaction>& list, std::string_view id);

 private:
  void build(const std::vector<Transaction>& list);
  void add(const Transaction& t, std::size_t position);

  bool built_ = false;
  std::int64_t front_ = 0;  // position = rank + front_
  HashSlots ranks_;         // id hash -> rank + kBias
  static constexpr std::int64_t kBias = std::int64_t{1} << 31;
};

}  // namespace fendix
