#include "vault/vault_store.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/new_id.h"
#include "vault/file_memory.h"
#include "vault/file_thread_shares.h"
#include "vault/later.h"

namespace fendix {
namespace asio = boost::asio;

Task<std::unique_ptr<UpdateLock>> StorageBackend::beginUpdate() { co_return nullptr; }

Task<VaultFiles> StorageBackend::readAllFlat() {
  throw std::logic_error("readAllFlat n'est pas offert par ce stockage");
  co_return VaultFiles{};
}

Task<std::vector<ChangedFile>> StorageBackend::readChanged(std::unordered_map<std::string, std::uint64_t>) {
  throw std::logic_error("readChanged n'est pas offert par ce stockage");
  co_return std::vector<ChangedFile>{};
}

namespace {

// How many reads of one readAll may wait at the same time.
constexpr std::size_t kConcurrentReads = 16;

struct ReadBatch {
  explicit ReadBatch(const asio::any_io_executor& executor) : readers(std::make_shared<WaitGroup>(executor)) {}
  std::shared_ptr<StorageBackend> backend;
  std::vector<std::string> paths;
  std::vector<std::optional<std::string>> texts;
  std::size_t next = 0;
  std::exception_ptr error;
  std::shared_ptr<WaitGroup> readers;
};

// Takes the next path to read until none is left or a read has failed.
Task<void> readPaths(std::shared_ptr<ReadBatch> batch) {
  while (!batch->error && batch->next < batch->paths.size()) {
    std::size_t i = batch->next++;
    try {
      batch->texts[i] = co_await batch->backend->read(batch->paths[i]);
    } catch (...) {
      if (!batch->error) batch->error = std::current_exception();
    }
  }
  batch->readers->done();
}

// Reads every path concurrently and waits for all; the first failure is raised once
// every read has ended.
Task<std::vector<std::optional<std::string>>> readConcurrently(std::shared_ptr<StorageBackend> backend,
                                                               std::vector<std::string> paths) {
  auto executor = co_await asio::this_coro::executor;
  auto batch = std::make_shared<ReadBatch>(executor);
  batch->backend = std::move(backend);
  batch->paths = std::move(paths);
  batch->texts.resize(batch->paths.size());
  std::size_t readers = std::min(kConcurrentReads, batch->paths.size());
  batch->readers->add(readers);
  for (std::size_t i = 0; i < readers; ++i) asio::co_spawn(executor, readPaths(batch), asio::detached);
  co_await waitForAll(batch->readers);
  if (batch->error) std::rethrow_exception(batch->error);
  co_return std::move(batch->texts);
}

}  // namespace

Task<void> StorageBackend::visitFiles(std::vector<std::string> paths, std::vector<std::size_t>, FileVisitor visit) {
  // Not owned: the caller holds the backend until this returns, and every read has ended then.
  std::shared_ptr<StorageBackend> self(std::shared_ptr<void>(), this);
  std::vector<std::optional<std::string>> texts = co_await readConcurrently(std::move(self), std::move(paths));
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i]) visit(i, *texts[i], textHash(*texts[i]));
}

Task<VaultFiles> VaultStore::readAll() const {
  if (backend_->offersReadAllFlat()) co_return co_await backend_->readAllFlat();
  std::vector<std::string> paths = fixedFilePaths();
  for (std::string& name : co_await backend_->list(std::string(kCyclesFolder)))
    paths.push_back(std::string(kCyclesFolder) + "/" + name);
  std::vector<std::optional<std::string>> texts = co_await readConcurrently(backend_, paths);
  VaultFiles files;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (texts[i]) files.append(std::move(paths[i]), std::move(*texts[i]));
  co_return files;
}

Task<VaultFiles> VaultStore::loadFiles() const { return readRaised(false); }

// A folder that holds nothing of a vault (moved, deleted, or never one) is not raised:
// that would write a new vault there, which a moved one would never see. A synchronisation
// also stops at a folder that has lost its marker.
Task<VaultFiles> VaultStore::readRaised(bool turnHeld, bool markerRequired) const {
  VaultFiles files = co_await readAll();
  if (!files.find(kMarkerPath) && (markerRequired || !files.find(kMetaPath)))
    throw std::runtime_error(missingVaultMessage(backend_->where()));
  Migration migration = migrateFiles(std::move(files));
  if (!migration.changed) co_return std::move(migration.files);
  if (!turnHeld) {
    // Raising the vault writes it: in turn with other writers, over what it holds then.
    std::unique_ptr<UpdateLock> turn = co_await backend_->beginUpdate();
    co_return co_await readRaised(true, markerRequired);
  }
  for (const VaultFiles::Entry& e : migration.files.entries()) co_await backend_->write(e.first, e.second);
  co_return std::move(migration.files);
}

VaultFiles VaultStore::filesToWrite(const StoreState& state, const std::string& now) const {
  VaultFiles files = encodeStore(state);
  StoreMeta meta = state.meta;
  meta.lastDevice = deviceId_;
  meta.lastWriteAt = now;
  files.set(kMetaPath, json::write(storeMetaToJson(meta)));
  return files;
}

// Every file is written before any stale cycle file is removed: a write cut short
// (a crash, a failing disk) then never leaves the vault without records it held.
Task<void> VaultStore::writeFiles(VaultFiles files, const VaultFiles* onDisk) const {
  std::unordered_map<std::string_view, const std::string*> held;
  std::vector<std::string> present;
  if (onDisk) {
    // Only files that were there when the vault was read: one another writer has added
    // since is not stale, it is news this state has not merged yet.
    for (const VaultFiles::Entry& e : onDisk->entries()) {
      held.emplace(e.first, &e.second);
      if (e.first.starts_with(std::string(kCyclesFolder) + "/")) present.push_back(e.first);
    }
  } else {
    for (std::string& name : co_await backend_->list(std::string(kCyclesFolder)))
      present.push_back(std::string(kCyclesFolder) + "/" + name);
  }
  std::unordered_set<std::string> encoded;
  for (VaultFiles::Entry& e : files.entries()) {
    encoded.insert(e.first);
    auto it = held.find(e.first);
    if (it != held.end() && *it->second == e.second) continue;
    co_await backend_->write(e.first, std::move(e.second));
  }
  for (const std::string& path : present)
    if (!encoded.count(path)) co_await backend_->remove(path);
}

Task<void> VaultStore::write(StoreState state, std::string now) const {
  std::unique_ptr<UpdateLock> turn = co_await backend_->beginUpdate();
  co_await writeFiles(filesToWrite(state, now));
}

Task<StoreState> VaultStore::create(std::shared_ptr<StorageBackend> backend, std::string deviceId, StoreState initial,
                                    std::string now) {
  VaultStore store(std::move(backend), std::move(deviceId));
  co_await store.write(initial, now);
  co_return initial;
}

Task<std::optional<VaultView>> VaultStore::readView() const {
  // Nobody else changes the memory meanwhile: its writers (the rounds, the writes over a
  // view) hold the backend's turn, as the caller does.
  VaultMemory& before = *memory_;
  std::unordered_map<std::string, std::uint64_t> known;
  known.reserve(before.size());
  for (const auto& [path, file] : before) known.emplace(path, file->hash);
  std::vector<ChangedFile> changed = co_await backend_->readChanged(std::move(known));

  // Built in place in the result: g++ 12 destroys a local twice when co_return converts it.
  std::optional<VaultView> result(std::in_place);
  VaultView& view = *result;
  view.files.resize(changed.size());
  // Cycle files are decoded side by side on the file threads, each into its own list.
  std::vector<std::size_t> toDecode;
  std::vector<std::exception_ptr> failures(changed.size());
  for (std::size_t i = 0; i < changed.size(); ++i) {
    ChangedFile& f = changed[i];
    if (!f.text) {
      view.files[i] = {std::move(f.path), before.at(f.path)};
      continue;
    }
    auto known = before.find(f.path);
    view.replaced.emplace_back(f.path, known == before.end() ? nullptr : known->second);
    auto file = std::make_shared<KnownFile>();
    file->hash = f.hash;
    if (isCycleFilePath(f.path))
      toDecode.push_back(i);
    else if (!f.path.starts_with("cycles/"))
      file->text = std::move(*f.text);
    view.files[i] = {f.path, std::move(file)};
  }
  std::function<void(std::size_t, std::size_t)> decode = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      std::size_t i = toDecode[k];
      try {
        auto file = std::const_pointer_cast<KnownFile>(view.files[i].second);
        file->records = std::make_shared<const std::vector<Transaction>>(decodeCycleFile(changed[i].path, *changed[i].text));
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  co_await inFileThreadShares(toDecode.size(), 8, std::move(decode));
  // The first file's failure, in the order of the files, as a full read gives it.
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  // What the vault holds now, and nothing it no longer holds: the memory changed where
  // files did, not built again (a synchronisation costs what changed).
  VaultMemory& memory = before;
  for (std::size_t i = 0; i < changed.size(); ++i)
    if (changed[i].text) memory[view.files[i].first] = view.files[i].second;
  if (memory.size() != view.files.size()) {
    std::unordered_set<std::string_view> present;
    present.reserve(view.files.size());
    for (const auto& [path, file] : view.files) present.insert(path);
    for (auto it = memory.begin(); it != memory.end();) {
      if (present.count(it->first)) {
        ++it;
        continue;
      }
      view.replaced.emplace_back(it->first, it->second);
      it = memory.erase(it);
    }
  }
  if (view.needsRaising()) result.reset();
  co_return std::move(result);
}

Task<void> VaultStore::writeOver(const StoreState& merged, std::string now, VaultView view) const {
  VaultFiles fixedFiles = encodeFixedFilesWrittenBy(merged, deviceId_, now);
  for (VaultFiles::Entry& e : fixedFiles.entries()) {
    const KnownFile* held = view.find(e.first);
    if (held && held->hash == textHash(e.second)) continue;
    auto file = std::make_shared<KnownFile>();
    file->hash = textHash(e.second);
    file->text = e.second;
    co_await backend_->write(e.first, std::move(e.second));
    (*memory_)[e.first] = std::move(file);
  }

  std::unordered_set<std::string> encoded;
  for (const CycleGroup& group : groupByCycle(merged.transactions)) {
    std::string path = cycleFilePath(group.key);
    encoded.insert(path);
    const KnownFile* held = view.find(path);
    if (held && held->laidOut && held->records && sameRecords(*held->records, group.records)) continue;
    std::string text = encodeCycleGroup(group);
    std::uint64_t hash = textHash(text);
    bool same = held && held->hash == hash;
    auto file = std::make_shared<KnownFile>();
    file->hash = hash;
    file->laidOut = true;
    if (same && held->records && sameRecords(*held->records, group.records)) {
      file->records = held->records;  // up to date, and now known to be laid out
    } else {
      std::vector<Transaction> records;
      records.reserve(group.records.size());
      for (const Transaction* t : group.records) records.push_back(*t);
      file->records = std::make_shared<const std::vector<Transaction>>(std::move(records));
    }
    if (!same) co_await backend_->write(path, std::move(text));
    (*memory_)[path] = std::move(file);
  }
  // Only files that were there when the vault was read: one another writer has added
  // since is not stale, it is news this state has not merged yet.
  for (const auto& [path, file] : view.files) {
    if (!path.starts_with("cycles/") || encoded.count(path)) continue;
    co_await backend_->remove(path);
    memory_->erase(path);
  }
}

// The turn is held from the read to the end of the write, so a writer of this machine
// never writes over what another wrote after this one read. A turn without the lock may
// find a file changed under it: the vault is read again and merged with what this writer
// holds then, which already has the vault's earlier news.
Task<StoreState> syncStore(VaultStore store, StoreState local, std::string now) {
  std::unique_ptr<UpdateLock> turn = co_await store.backend()->beginUpdate();
  for (int tries = 1;; ++tries) {
    forgetRounds(*store.rounds_);  // the rounds' ledger is not this one
    std::optional<VaultView> view;
    if (store.backend()->tellsChangedFiles()) view = co_await store.readView();
    StateMerge merge;
    VaultFiles onDisk;
    if (view) {
      merge = mergeStoreStates(std::move(local), view->fixedState(), view->records());
    } else {
      onDisk = co_await store.readRaised(true, true);
      merge = mergeStoreStates(std::move(local), decodeStore(onDisk));
    }
    bool changedMeanwhile = false;
    try {
      if (!merge.sameAsRemote && view)
        co_await store.writeOver(merge.merged, now, std::move(*view));
      else if (!merge.sameAsRemote)
        co_await store.writeFiles(store.filesToWrite(merge.merged, now), &onDisk);
    } catch (const FileChangedMeanwhile&) {
      if (tries >= kChangedMeanwhileTries) throw;
      changedMeanwhile = true;
    }
    if (!changedMeanwhile) co_return std::move(merge.merged);
    local = std::move(merge.merged);
  }
}

std::string missingVaultMessage(const std::string& where) {
  return where.empty() ? "Dossier du coffre introuvable" : "Dossier du coffre introuvable : " + where;
}

std::string newStoreId() {
  if (std::optional<std::string> id = randomUuid()) return *id;
  return "sid-" + randomFractionDigits();
}

StoreState adoptLedger(const LedgerSnapshot& snapshot, const std::string& deviceId, const std::string& now,
                       const IdMaker& makeStoreId) {
  StoreState state;
  state.version = kVaultFormatVersion;
  state.transactions = snapshot.transactions;
  for (Transaction& t : state.transactions)
    if (t.updatedAt.empty()) t.setUpdatedAt(now);
  state.config = snapshot.config;
  state.configUpdatedAt = now;
  state.importedHashes = snapshot.importedHashes;
  state.meta = StoreMeta{makeStoreId(), now, deviceId, now, {}};
  return state;
}

}  // namespace fendix
