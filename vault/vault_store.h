#pragma once
// Reading, writing and creating a vault through a storage backend, and the one
// synchronisation step that merges the controller's state with the vault's.

#include <memory>
#include <string>

#include "core/ledger_snapshot.h"
#include "vault/clock.h"
#include "vault/merge.h"
#include "vault/storage_backend.h"
#include "vault/vault_memory.h"

namespace fendix {

struct RoundIndex;  // vault/sync_round.h
std::shared_ptr<RoundIndex> newRoundIndex();
void forgetRounds(RoundIndex& index);  // the next round merges in full
// The files an opening read, in the order read.
using OpenedFiles = std::vector<std::pair<std::string, std::shared_ptr<const KnownFile>>>;
// The rounds start from an opening that read `list` from `files`: the next round merges
// only what changed since, when the vault holds no id twice.
void indexOpenedVault(RoundIndex& index, const std::vector<Transaction>& list, const OpenedFiles& files);

class VaultStore {
 public:
  VaultStore(std::shared_ptr<StorageBackend> backend, std::string deviceId)
      : backend_(std::move(backend)),
        deviceId_(std::move(deviceId)),
        memory_(std::make_shared<VaultMemory>()),
        rounds_(newRoundIndex()) {}

  const std::shared_ptr<StorageBackend>& backend() const { return backend_; }
  const std::string& deviceId() const { return deviceId_; }

  // The vault's files: the backend's sweep when it offers one, else the five fixed files
  // and the files listed in "cycles", read concurrently; files that do not exist are left
  // out (an empty file is kept).
  Task<VaultFiles> readAll() const;
  // The vault's state, raised to the current format first; raising it rewrites every
  // file, one after the other, in map order.
  Task<StoreState> load() const;
  // load, for a caller that synchronises next: over a backend that tells changed files,
  // the store remembers each file as read (its hash, and the text or records it holds),
  // so the next synchronisation reads and decodes only the files changed since.
  Task<StoreState> open() const;
  // The files load decodes (raised to the current format, as load leaves them).
  Task<VaultFiles> loadFiles() const;
  // Writes the state (with this device and `now` as last writer) as the vault's files,
  // one after the other, then removes the cycle files the state no longer produces; in
  // turn with the backend's other writers.
  Task<void> write(StoreState state, std::string now) const;
  // Writes `initial` as a new vault in the backend's folder and gives it back. The caller
  // has checked that the folder holds no marker.
  static Task<StoreState> create(std::shared_ptr<StorageBackend> backend, std::string deviceId, StoreState initial,
                                 std::string now);

  // The two halves of `write`, for callers that keep their state: the files of the state
  // with this device and `now` as last writer, and the writing of such files.
  VaultFiles filesToWrite(const StoreState& state, const std::string& now) const;
  // Writes every file, or, given what the vault held when it was just read, only the
  // files whose text changes; stale cycle files are removed in both cases (given what the
  // vault held, only those among it). The caller holds its turn (beginUpdate).
  Task<void> writeFiles(VaultFiles files, const VaultFiles* onDisk = nullptr) const;

 private:
  friend Task<StoreState> syncStore(VaultStore store, StoreState local, std::string now);
  friend class SyncRound;
  Task<StoreState> load(bool remember) const;
  // loadFiles, for a caller that already holds its turn when `turnHeld`; fails with
  // missingVaultMessage when the folder holds no marker and, unless `markerRequired`, no
  // meta.json either.
  Task<VaultFiles> readRaised(bool turnHeld, bool markerRequired = false) const;
  // With a backend that tells changed files: the vault read again where it changed since
  // this store (or a copy of it) last read it; none when it must be raised first.
  Task<std::optional<VaultView>> readView() const;
  // Writes the merged state over the vault `view` shows: the fixed files and the cycle
  // files whose text changes, then removes the cycle files the state no longer produces.
  Task<void> writeOver(const StoreState& merged, std::string now, VaultView view) const;

  std::shared_ptr<StorageBackend> backend_;
  std::string deviceId_;
  std::shared_ptr<VaultMemory> memory_;  // shared by the copies of the store
  std::shared_ptr<RoundIndex> rounds_;   // the same, for SyncRound
};

// Loads the vault, merges the local state with it, writes the result when it differs
// from what the vault holds (sameStoreState), and gives the merged state. Only the files
// whose text changes are written: adding one movement to a vault of a thousand cycle
// files writes its cycle file and meta.json, not the whole vault. Over a backend that
// tells changed files, only those are read and decoded again, and only the cycle files
// whose records changed are encoded; the result is the full read's.
Task<StoreState> syncStore(VaultStore store, StoreState local, std::string now);

// « Dossier du coffre introuvable : <where> »: the error of a read or synchronisation of a
// folder that holds no vault marker (any more).
std::string missingVaultMessage(const std::string& where);

// A random version-4 UUID, or "sid-" and random base-36 digits where none can be made.
std::string newStoreId();

// The first state of a new vault made from the ledger shown: records without updatedAt
// get `now`, the configuration is stamped `now`, no findings, a new store id.
StoreState adoptLedger(const LedgerSnapshot& snapshot, const std::string& deviceId, const std::string& now,
                       const IdMaker& makeStoreId = newStoreId);

}  // namespace fendix
