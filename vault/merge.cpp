#include "vault/merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_set>

namespace fendix {
namespace {

// Positions of records by id: open addressing with linear probing over a table that is
// reused from one merge to the next (fresh memory is slow; a ledger of a million records
// needs a table of a few tens of megabytes). Each slot holds 32 bits of the id's hash and
// the position + 1 (0: empty). The caller compares the ids themselves.
class IdTable {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  explicit IdTable(std::size_t records) {
    slots_.swap(spare());
    std::size_t capacity = 16;
    while (capacity < records * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
  }
  ~IdTable() { spare().swap(slots_); }
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;

  // Ids are mostly UUIDs: eight bytes at a time, multiplied and folded.
  static std::uint64_t hash(std::string_view id) {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ id.size();
    std::size_t i = 0;
    for (; i + 8 <= id.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, id.data() + i, 8);
      h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
      h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, id.data() + i, id.size() - i);
    h = (h ^ tail) * 0x94D049BB133111EBULL;
    return h ^ (h >> 31);
  }

  // Brings the slot a hash starts at into the cache ahead of its use.
  void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }

  // The first position with this hash that `matches`, or kNone.
  template <typename Matches>
  std::uint32_t find(std::uint64_t h, Matches&& matches) const {
    std::uint32_t fingerprint = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      std::uint64_t slot = slots_[i];
      if (slot == 0) return kNone;
      std::uint32_t pos = static_cast<std::uint32_t>(slot) - 1;
      if (static_cast<std::uint32_t>(slot >> 32) == fingerprint && matches(pos)) return pos;
    }
  }

  void insert(std::uint64_t h, std::uint32_t pos) {
    std::size_t i = h & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = (h >> 32 << 32) | (static_cast<std::uint64_t>(pos) + 1);
  }

 private:
  static std::vector<std::uint64_t>& spare() {
    thread_local std::vector<std::uint64_t> buffer;
    return buffer;
  }

  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

struct TransactionMerge {
  std::vector<Transaction> merged;
  bool sameAsRemote = false;  // conditions 1 and 2 of sameStoreState
};

// The remote side of a merge: records owned by the merge (taken by move) or held
// elsewhere (taken by copy, only those that win or that only the remote side has).
struct OwnedRecords {
  std::vector<Transaction>& list;
  std::size_t size() const { return list.size(); }
  const Transaction& at(std::size_t j) const { return list[j]; }
  Transaction take(std::size_t j) { return std::move(list[j]); }
};
struct BorrowedRecords {
  std::span<const Transaction* const> list;
  std::size_t size() const { return list.size(); }
  const Transaction& at(std::size_t j) const { return *list[j]; }
  Transaction take(std::size_t j) const { return *list[j]; }
};

// The merge of mergeTransactions, done in place in the local list. It also tells whether
// every merged record has a remote one with its id and effective time and both lists are
// as long: the merged record either came from the remote side or met a remote record of
// equal time, since a record that stays only ever met remote ones no later than itself.
template <typename Remote>
TransactionMerge mergeTransactionLists(std::vector<Transaction> local, Remote remote) {
  IdTable table(local.size() + remote.size());
  std::vector<Transaction>& merged = local;

  // Hashes first, so each probe's slot can be fetched a few records ahead.
  constexpr std::size_t kAhead = 8;
  std::vector<std::uint64_t> hashes(std::max(merged.size(), remote.size()));
  for (std::size_t i = 0; i < merged.size(); ++i) hashes[i] = IdTable::hash(merged[i].id);

  // Local records, one per id.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (i + kAhead < merged.size()) table.prefetch(hashes[i + kAhead]);
    std::uint64_t h = hashes[i];
    std::uint32_t at = table.find(h, [&](std::uint32_t pos) { return merged[pos].id == merged[i].id; });
    if (at != IdTable::kNone) {
      if (effectiveTime(merged[i]) > effectiveTime(merged[at])) merged[at] = std::move(merged[i]);
      continue;
    }
    table.insert(h, static_cast<std::uint32_t>(kept));
    if (kept != i) merged[kept] = std::move(merged[i]);
    ++kept;
  }
  merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(kept), merged.end());

  // Remote records. Ids only the remote side has stay on the remote side until the end,
  // at positions kept + k of `remoteOnly`, so the merged list grows once.
  std::vector<std::uint32_t> remoteOnly;
  std::vector<char> matched(kept, 0);
  auto record = [&](std::uint32_t pos) -> const Transaction& {
    return pos < kept ? merged[pos] : remote.at(remoteOnly[pos - kept]);
  };
  for (std::size_t j = 0; j < remote.size(); ++j) hashes[j] = IdTable::hash(remote.at(j).id);
  for (std::size_t j = 0; j < remote.size(); ++j) {
    if (j + kAhead < remote.size()) table.prefetch(hashes[j + kAhead]);
    std::uint64_t h = hashes[j];
    const Transaction& theirRecord = remote.at(j);
    std::uint32_t at = table.find(h, [&](std::uint32_t pos) { return record(pos).id == theirRecord.id; });
    if (at == IdTable::kNone) {
      table.insert(h, static_cast<std::uint32_t>(kept + remoteOnly.size()));
      remoteOnly.push_back(static_cast<std::uint32_t>(j));
      continue;
    }
    std::string_view theirs = effectiveTime(theirRecord), ours = effectiveTime(record(at));
    if (at >= kept) {
      if (theirs > ours) remoteOnly[at - kept] = static_cast<std::uint32_t>(j);
    } else if (theirs > ours) {
      merged[at] = remote.take(j);
      matched[at] = 1;
    } else if (theirs == ours) {
      matched[at] = 1;
    }
  }

  bool same = kept + remoteOnly.size() == remote.size() &&
              std::all_of(matched.begin(), matched.end(), [](char m) { return m != 0; });
  merged.reserve(kept + remoteOnly.size());
  for (std::uint32_t j : remoteOnly) merged.push_back(remote.take(j));
  return TransactionMerge{std::move(merged), same};
}

// A hash as a set member: texts by their text, anything else by its JSON.
std::string hashKey(const json::Value& v) { return v.isString() ? "s" + v.asString() : "j" + json::write(v); }

json::Array unionOfHashes(const json::Array& local, const json::Array& remote) {
  json::Array out;
  std::unordered_set<std::string> seen;
  for (const json::Array* side : {&local, &remote})
    for (const json::Value& v : *side)
      if (seen.insert(hashKey(v)).second) out.push_back(v);
  return out;
}

std::string findingStamp(const ReconcileItem& item) {
  std::string key = item.id;
  key += '\0';
  key += item.updatedAt;
  key += '\0';
  key += item.resolvedAt.value_or("");
  return key;
}

// Conditions 3 to 5 of sameStoreState: configuration stamp, hashes, findings; and the recurring movements.
bool sameBesidesTransactions(const StoreState& merged, const StoreState& remote) {
  if (merged.configUpdatedAt != remote.configUpdatedAt) return false;
  if (merged.importedHashes.size() != remote.importedHashes.size()) return false;
  std::unordered_set<std::string> remoteHashes;
  for (const json::Value& v : remote.importedHashes) remoteHashes.insert(hashKey(v));
  for (const json::Value& v : merged.importedHashes)
    if (!remoteHashes.count(hashKey(v))) return false;
  if (merged.reconcile.size() != remote.reconcile.size()) return false;
  std::unordered_set<std::string> remoteFindings;
  for (const ReconcileItem& item : remote.reconcile) remoteFindings.insert(findingStamp(item));
  for (const ReconcileItem& item : merged.reconcile)
    if (!remoteFindings.count(findingStamp(item))) return false;
  return sameSchedules(merged.recurring, remote.recurring);
}

}  // namespace

std::uint64_t idHash(std::string_view id) { return IdTable::hash(id); }

std::string_view effectiveTime(const Transaction& t) {
  if (t.has(Transaction::kDeletedAt) && t.deletedAt > t.updatedAt) return t.deletedAt;
  return t.updatedAt;
}

std::vector<Transaction> mergeTransactions(std::vector<Transaction> local, std::vector<Transaction> remote) {
  return mergeTransactionLists(std::move(local), OwnedRecords{remote}).merged;
}

bool sameStoreState(const StoreState& merged, const StoreState& remote) {
  const std::vector<Transaction>& ours = merged.transactions;
  const std::vector<Transaction>& theirs = remote.transactions;
  if (ours.size() != theirs.size()) return false;
  IdTable table(theirs.size());
  for (std::size_t j = 0; j < theirs.size(); ++j)
    table.insert(IdTable::hash(theirs[j].id), static_cast<std::uint32_t>(j));
  for (const Transaction& t : ours) {
    std::string_view time = effectiveTime(t);
    std::uint32_t at = table.find(IdTable::hash(t.id), [&](std::uint32_t pos) {
      return theirs[pos].id == t.id && effectiveTime(theirs[pos]) == time;
    });
    if (at == IdTable::kNone) return false;
  }
  return sameBesidesTransactions(merged, remote);
}

namespace {

// Everything but the transactions, whose merge `mergeRecords` gives.
template <typename MergeRecords>
StateMerge mergeStates(StoreState local, const StoreState& remote, MergeRecords mergeRecords) {
  StateMerge out;
  StoreState& merged = out.merged;
  merged.version = kVaultFormatVersion;
  const StoreState& winner = remote.configUpdatedAt > local.configUpdatedAt ? remote : local;
  json::Object config;
  if (const json::Value* cibles = winner.config.value.find("cibles")) config.emplace_back("cibles", *cibles);
  merged.config = BudgetConfig{json::Value(std::move(config))};
  merged.configUpdatedAt = winner.configUpdatedAt;
  merged.importedHashes = unionOfHashes(local.importedHashes, remote.importedHashes);
  merged.meta = remote.meta.storeId.empty() ? std::move(local.meta) : remote.meta;
  merged.reconcile = mergeReconcileItems(local.reconcile, remote.reconcile);
  merged.recurring = mergeSchedules(local.recurring, remote.recurring);
  TransactionMerge tx = mergeRecords(std::move(local.transactions));
  merged.transactions = std::move(tx.merged);
  out.sameAsRemote = tx.sameAsRemote && sameBesidesTransactions(merged, remote);
  return out;
}

}  // namespace

StateMerge mergeStoreStates(StoreState local, StoreState remote) {
  std::vector<Transaction> records = std::move(remote.transactions);
  remote.transactions.clear();
  return mergeStates(std::move(local), remote, [&records](std::vector<Transaction> ours) {
    return mergeTransactionLists(std::move(ours), OwnedRecords{records});
  });
}

StateMerge mergeStoreStates(StoreState local, const StoreState& remote, std::span<const Transaction* const> remoteRecords) {
  return mergeStates(std::move(local), remote, [remoteRecords](std::vector<Transaction> ours) {
    return mergeTransactionLists(std::move(ours), BorrowedRecords{remoteRecords});
  });
}

}  // namespace fendix
