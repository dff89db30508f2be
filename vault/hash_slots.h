#pragma once
// Values by 64-bit hash, several per hash allowed, for the indices that name records by
// the hash of their id: open addressing with linear probing, and deletion by shifting the
// probe chain back (no tombstones). A caller checks each value it gets against its record,
// since two ids may share a hash.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fendix {

class HashSlots {
 public:
  void clear(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    size_ = 0;
  }
  void insert(std::uint64_t h, std::uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = h & mask_;
    while (slots_[i].used) i = (i + 1) & mask_;
    slots_[i] = Slot{h, value, 1};
    ++size_;
  }
  template <typename F>
  void forEach(std::uint64_t h, F&& f) const {
    if (slots_.empty()) return;
    for (std::size_t i = h & mask_; slots_[i].used; i = (i + 1) & mask_)
      if (slots_[i].hash == h) f(slots_[i].value);
  }
  void erase(std::uint64_t h, std::uint32_t value) {
    if (slots_.empty()) return;
    std::size_t i = h & mask_;
    for (; slots_[i].used; i = (i + 1) & mask_)
      if (slots_[i].hash == h && slots_[i].value == value) break;
    if (!slots_[i].used) return;
    for (std::size_t j = (i + 1) & mask_; slots_[j].used; j = (j + 1) & mask_) {
      std::size_t home = slots_[j].hash & mask_;
      // The entry at j may move back to i when its home is not within (i, j].
      bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (between) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = Slot{};
    --size_;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t value = 0;
    std::uint32_t used = 0;
  };
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    clear(std::max<std::size_t>(size_ + 1, old.size()));
    for (const Slot& s : old)
      if (s.used) insert(s.hash, s.value);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0, size_ = 0;
};

}  // namespace fendix
