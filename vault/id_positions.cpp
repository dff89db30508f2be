/*
 * Finds records by id through a hash index of ranks, built by the first find and then extended as
 * the list grows at either end. Any other change of positions needs forget() first, since stored
 * ranks would point at the wrong records.
 */
#include "vault/id_positions.h"

#include <algorithm>

#include "vault/merge.h"

namespace fendix {

void IdPositions::build(const std::vector<Transaction>& list) {
  front_ = 0;
  ranks_.clear(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) add(list[i], i);
  built_ = true;
}

void IdPositions::add(const Transaction& t, std::size_t position) {
  if (!t.has(Transaction::kId)) return;  // recordsWithId never names it
  // The bias keeps negative ranks storable unsigned: after two records go in front, the new first
  // one has rank -2, and an older rank 3 reads as position 5.
  ranks_.insert(idHash(t.id), static_cast<std::uint32_t>(static_cast<std::int64_t>(position) - front_ + kBias));
}

void IdPositions::putInFront(const std::vector<Transaction>& list, std::size_t count) {
  if (!built_) return;
  // Moved before the adds, which compute their ranks from it.
  front_ += static_cast<std::int64_t>(count);
  for (std::size_t i = 0; i < count; ++i) add(list[i], i);
}

void IdPositions::appended(const std::vector<Transaction>& list, std::size_t from) {
  if (!built_) return;
  for (std::size_t i = from; i < list.size(); ++i) add(list[i], i);
}

std::vector<std::size_t> IdPositions::find(const std::vector<Transaction>& list, std::string_view id) {
  if (!built_) build(list);
  std::vector<std::size_t> found;
  ranks_.forEach(idHash(id), [&](std::uint32_t rank) {
    std::int64_t position = static_cast<std::int64_t>(rank) - kBias + front_;
    if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return;
    const Transaction& t = list[static_cast<std::size_t>(position)];
    // Different ids may share a hash, so the record itself decides.
    if (t.has(Transaction::kId) && t.id == id) found.push_back(static_cast<std::size_t>(position));
  });
  // Slots come in probe order, not list order.
  std::sort(found.begin(), found.end());
  return found;
}

// The pointers last only until the list reallocates or shifts its records.
std::vector<Transaction*> IdPositions::records(std::vector<Transaction>& list, std::string_view id) {
  std::vector<Transaction*> out;
  for (std::size_t p : find(list, id)) out.push_back(&list[p]);
  return out;
}

}  // namespace fendix
