#pragma once
// Record-by-record merge of two copies of a ledger, last writer wins.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/transaction.h"
#include "vault/store_format.h"

namespace fendix {

// The hash the merge files records under: ids are mostly UUIDs.
std::uint64_t idHash(std::string_view id);

// The record's deletedAt when it is set and sorts after its updatedAt, else its updatedAt.
std::string_view effectiveTime(const Transaction& t);

// One record per id: local records, then remote ones, a later one replacing the kept one
// only when its effective time is strictly later (so the local record wins ties). Order:
// the local order, then the ids only the remote side has, in remote order; a replacing
// record takes the place of the one it replaces.
std::vector<Transaction> mergeTransactions(std::vector<Transaction> local, std::vector<Transaction> remote);

// Whether `merged` brings nothing the vault's `remote` state lacks: same transaction ids
// with the same effective times, same configuration stamp, same imported hashes, same
// findings (id, updatedAt, resolvedAt), same recurring movements (id, effective time).
// Version, meta and record contents are not compared.
bool sameStoreState(const StoreState& merged, const StoreState& remote);

struct StateMerge {
  StoreState merged;
  bool sameAsRemote = false;  // sameStoreState(merged, remote)
};

// The merge of the controller's state with the vault's, as a synchronisation makes it:
// configuration of the later stamp (local on ties), transactions by mergeTransactions,
// hashes as a union in local-then-remote order, the remote meta when it has a store id,
// findings by mergeReconcileItems (local first).
StateMerge mergeStoreStates(StoreState local, StoreState remote);
// The same with the vault's records held elsewhere (`remote`'s own list is not read):
// only the records the merge takes from them are copied.
StateMerge mergeStoreStates(StoreState local, const StoreState& remote, std::span<const Transaction* const> remoteRecords);

}  // namespace fendix
