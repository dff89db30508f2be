#pragma once
// A synchronisation that costs what changed, over a backend that tells changed files: the
// vault's news are merged into the caller's list in place, and only the cycle files whose
// records the merge changed are encoded and written. From one round to the next the store
// keeps where each id of the list is and which vault files carry each id; the result is
// what syncStore gives on the same list.

#include <memory>
#include <string>
#include <vector>

#include "vault/list_changes.h"
#include "vault/vault_store.h"

namespace fendix {

struct RoundMerge {
  StoreState fixed;                   // the merged state but for its transactions
  bool whole = false;                 // the list was replaced by a full merge
  std::vector<std::size_t> changed;   // else: positions the vault's records replaced or took
};

class SyncRound {
 public:
  // Takes the store's turn and reads what changed. None when the vault must be read in
  // full (a backend that tells no changes, a vault to raise): syncStore does it then.
  static Task<std::unique_ptr<SyncRound>> begin(VaultStore store);
  ~SyncRound();

  // Merges the vault into `list` and `local` (all but its transactions) and plans the
  // writes, at once. `changes` is what the caller changed in `list` since this store's
  // previous round; a whole change, or a first round, merges everything. A store's rounds
  // serve one list.
  RoundMerge merge(std::vector<Transaction>& list, const ListChanges::Taken& changes, StoreState local,
                   const std::string& now);
  // Writes what the merge planned: nothing when the vault already held the result.
  Task<void> write();

  struct Plan;

 private:
  SyncRound(VaultStore store, std::unique_ptr<UpdateLock> turn, VaultView view);
  bool mergeChanges(std::vector<Transaction>& list, const ListChanges::Taken& changes, const StoreState& local,
                    const std::string& now, RoundMerge& out);
  void planFixed(const StoreState& merged, const std::string& now);
  void planGroup(const CycleGroup& group);
  void planGroup(const CycleGroup& group, std::string path, const std::shared_ptr<const KnownFile>* held);
  void planAll(const std::vector<Transaction>& list);

  VaultStore store_;
  std::unique_ptr<UpdateLock> turn_;
  VaultView view_;
  std::unique_ptr<Plan> plan_;
  bool indexHeld_ = false;  // the previous round wrote to the end
};

}  // namespace fendix
