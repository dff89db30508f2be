/*
 * Collects edits as ranks while the list grows, then take() turns them into current positions and
 * starts the next interval empty.
 */
#include "vault/list_changes.h"

#include <algorithm>

namespace fendix {

void ListChanges::replaced() {
  whole_ = true;
  front_ = frontAtTake_ = 0;
  ranks_.clear();
}

void ListChanges::putInFront(std::size_t count) {
  front_ += static_cast<std::int64_t>(count);
  if (whole_) return;
  // With front_ going from 3 to 5, the two new records get ranks -5 and -4, just below the former
  // first one's -3.
  for (std::size_t i = 0; i < count; ++i) ranks_.push_back(static_cast<std::int64_t>(i) - front_);
}

void ListChanges::changed(std::size_t position) {
  if (!whole_) ranks_.push_back(static_cast<std::int64_t>(position) - front_);
}

void ListChanges::appended(std::size_t from, std::size_t to) {
  for (std::size_t p = from; p < to; ++p) changed(p);
}

ListChanges::Taken ListChanges::take() {
  Taken out;
  out.whole = whole_;
  out.front = static_cast<std::size_t>(front_ - frontAtTake_);
  if (!whole_) {
    // Adding the same front_ to each rank keeps this order, so positions come out ascending
    // without repeats.
    std::sort(ranks_.begin(), ranks_.end());
    ranks_.erase(std::unique(ranks_.begin(), ranks_.end()), ranks_.end());
    out.positions.reserve(ranks_.size());
    for (std::int64_t r : ranks_) out.positions.push_back(static_cast<std::size_t>(r + front_));
  }
  whole_ = false;
  frontAtTake_ = front_;
  ranks_.clear();
  return out;
}

}  // namespace fendix
