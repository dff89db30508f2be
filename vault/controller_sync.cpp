// Binding the controller to a vault, the reopen at start, and synchronisation.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <random>

#include "vault/ledger_controller.h"
#include "vault/merge.h"
#include "vault/sync_round.h"

namespace fendix {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kMissingMarker = "marqueur .fendix introuvable";
constexpr std::string_view kNoRecentVault = "aucun coffre récent enregistré";
constexpr std::string_view kSyncTimeout = "sync timeout";

// The outcome of a synchronisation raced against the refresh limit.
struct SyncRace {
  explicit SyncRace(std::unique_ptr<DelayTimer> t) : timer(std::move(t)) {}
  std::unique_ptr<DelayTimer> timer;
  bool done = false;
  std::exception_ptr error;
};

}  // namespace

std::shared_ptr<StorageBackend> LedgerController::backendFor(const StoreBinding& binding) const {
  if (binding.backend == "drive" && settings_.drive) return settings_.drive->backendFor(binding);
  if (settings_.backendFor) return settings_.backendFor(binding);
  if (binding.backend == "local") return std::make_shared<LocalFolderBackend>(binding.path);
  throw std::runtime_error("Coffre « " + binding.backend + " » non pris en charge.");
}

StoreState LedgerController::currentToStoreState(const std::string& now) const {
  StoreState s = fixedToStoreState(now);
  s.transactions = transactions_;
  return s;
}

StoreState LedgerController::fixedToStoreState(const std::string& now) const {
  StoreState s;
  s.version = 1;
  s.config = config_;
  s.configUpdatedAt = configUpdatedAt_;
  s.importedHashes = importedHashes_;
  s.reconcile = reconcileItems_;
  s.recurring = recurring_;
  if (meta_) {
    s.meta = *meta_;
  } else {
    s.meta.createdAt = now;
    s.meta.lastWriteAt = now;
    s.meta.lastDevice = deviceId_;
  }
  return s;
}

void LedgerController::applyFixed(StoreState& fixed) {
  config_ = std::move(fixed.config);
  importedHashes_ = std::move(fixed.importedHashes);
  reconcileItems_ = std::move(fixed.reconcile);
  recurring_ = std::move(fixed.recurring);
  meta_ = std::move(fixed.meta);
  configUpdatedAt_ = std::move(fixed.configUpdatedAt);
}

void LedgerController::applyState(StoreState state) {
  transactions_ = std::move(state.transactions);
  applyFixed(state);
  listReplaced();
  changed();
}

Task<void> LedgerController::bind(StoreBinding binding) {
  auto store = std::make_shared<VaultStore>(backendFor(binding), deviceId_);
  StoreState loaded = co_await store->open();
  store_ = store;
  undo_.clear();  // the vault's ledger replaces the one the changes were made to
  applyState(std::move(loaded));
  // The list is the vault's as the opening read it, which the store's rounds start from:
  // the first round merges only what changed since.
  syncChanges_.take();
  coffreName_ = bindingName(binding);
  bound_ = true;
  // A vault now open makes an earlier failure to reopen one (or to find one) old news.
  reopenError_.clear();
  setCacheKey(binding);
  changed();
  co_await syncNow();
}

Task<void> LedgerController::openLocal() {
  if (!settings_.folderDialog) co_return;
  std::optional<std::string> path = co_await pickStoreFolder(settings_.folderDialog);
  if (!path) co_return;
  StoreBinding binding{"local", *path, "", ""};
  co_await openVaultAt(binding);
}

Task<void> LedgerController::openDriveAt(std::string folderId, std::string storeName) {
  if (settings_.drive) settings_.drive->obtainSignIn();
  StoreBinding binding{"drive", "", std::move(folderId), std::move(storeName)};
  co_await openVaultAt(binding);
}

Task<void> LedgerController::openVaultAt(StoreBinding binding) {
  std::shared_ptr<StorageBackend> backend = backendFor(binding);
  if (!co_await backend->exists(std::string(kMarkerPath))) {
    std::string now = settings_.now();
    co_await VaultStore::create(backend, deviceId_, adoptLedger(snapshot(), deviceId_, now, settings_.makeId), now);
  }
  recent_.rememberVault(binding);
  co_await bind(binding);
}

void LedgerController::switchStore() {
  cancelPendingWrite();
  undo_.clear();
  store_.reset();
  meta_.reset();
  coffreName_.clear();
  bound_ = false;
  changed();
}

// A vault written without the lock (see LocalFolderBackend::beginUpdate) may have changed
// under the write: the vault is read again, merged and written once more. The list already
// holds what the failed round merged; the next round, whose index that round left
// invalid, merges it whole. Writers that keep overtaking each other step back for a
// random while, longer after each try, so that one of them gets through.
Task<void> LedgerController::syncNow() {
  for (int tries = 1;; ++tries) {
    bool changedMeanwhile = false;
    try {
      co_await syncOnce();
    } catch (const FileChangedMeanwhile&) {
      if (tries >= kChangedMeanwhileTries) throw;
      changedMeanwhile = true;
    }
    if (!changedMeanwhile) co_return;
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pause(1, std::min(tries, 20) * 10);
    co_await settings_.makeTimer(executor_)->wait(std::chrono::milliseconds(pause(rng)));
  }
}

Task<void> LedgerController::syncOnce() {
  if (!store_) co_return;
  std::shared_ptr<VaultStore> store = store_;
  // Over a backend that tells changed files, the vault's news are merged into the ledger
  // in place, before the writes: changes made while they run are the next round's.
  if (std::unique_ptr<SyncRound> round = co_await SyncRound::begin(*store)) {
    if (store_ && store_ != store) co_return;  // another vault was bound meanwhile
    std::uint64_t included = mutations_;
    std::string now = settings_.now();
    std::size_t listed = transactions_.size();
    RoundMerge merge = round->merge(transactions_, syncChanges_.take(), fixedToStoreState(now), now);
    applyFixed(merge.fixed);
    if (merge.whole) {
      cacheChanges_.replaced();
      ids_.forget();
    } else {
      for (std::size_t p : merge.changed) cacheChanges_.changed(p);
      ids_.appended(transactions_, listed);  // the vault's new ids, after the list
    }
    changed();
    co_await round->write();
    markSaved(included);
    saveToDeviceCache();
    co_return;
  }
  std::uint64_t mutationsBefore = mutations_;
  std::string now = settings_.now();
  StoreState merged = co_await syncStore(*store, currentToStoreState(now), now);

  // Another vault was bound meanwhile: this result belongs to the old one.
  if (store_ && store_ != store) co_return;
  if (mutations_ != mutationsBefore) {
    // Changes made while the vault was being merged are newer than its copy: merge them
    // in again rather than letting the result overwrite them, and write them next.
    merged = mergeStoreStates(currentToStoreState(settings_.now()), std::move(merged)).merged;
    applyState(std::move(merged));
    scheduleWrite();
  } else {
    applyState(std::move(merged));
  }
  markSaved(mutationsBefore);
  saveToDeviceCache();
}

namespace {

Task<void> runSync(LedgerController* controller, std::shared_ptr<SyncRace> race) {
  try {
    co_await controller->syncNow();
  } catch (...) {
    race->error = std::current_exception();
  }
  race->done = true;
  race->timer->cancel();
}

std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "erreur inconnue";
  }
}

}  // namespace

Task<void> LedgerController::refresh(bool silent) {
  if (!store_ || syncing_) co_return;
  syncing_ = true;
  changed();
  // A silent refresh (on focus) never opens the browser: a sign-in it needs fails.
  if (silent && settings_.drive) settings_.drive->setInteractiveAllowed(false);
  auto race = std::make_shared<SyncRace>(settings_.makeTimer(executor_));
  // The synchronisation goes on after a timeout and still applies its result.
  asio::co_spawn(executor_, runSync(this, race), asio::detached);
  // co_spawn runs the synchronisation here until it first waits: a local vault may be
  // done already, and the timer's cancel then came before any wait.
  if (!race->done) co_await race->timer->wait(settings_.refreshLimit);
  if (!race->done) {
    reopenError_ = kSyncTimeout;
    report("Rafraîchissement échoué", kSyncTimeout);
  } else if (race->error) {
    reopenError_ = messageOf(race->error);
    report("Rafraîchissement échoué", reopenError_);
  } else {
    reopenError_.clear();
  }
  if (settings_.drive) settings_.drive->setInteractiveAllowed(true);
  syncing_ = false;
  changed();
}

Task<void> LedgerController::reopenAtStart() {
  std::optional<StoreBinding> latest;
  try {
    latest = recent_.latestVault();
  } catch (const std::exception& e) {
    reopenError_ = std::string("Liste des coffres récents illisible : ") + e.what();
    changed();
    co_return;
  }
  if (!latest) {
    reopenError_ = kNoRecentVault;
    changed();
    co_return;
  }
  coffreName_ = bindingName(*latest);
  std::optional<std::string> cacheKey = prefs_ ? prefs_->get(kCacheKeyKey) : std::nullopt;
  if (cacheKey == bindingKey(*latest) && !transactions_.empty()) {
    bound_ = true;
    changed();
    asio::co_spawn(executor_, reopenInBackground(*latest), asio::detached);
    co_return;
  }
  reopening_ = true;
  changed();
  co_await reopenVault(*latest, false);
  reopening_ = false;
  changed();
}

void LedgerController::reopenNow() {
  reopenWanted_ = true;
  if (reopenTimer_) reopenTimer_->cancel();
}

Task<void> LedgerController::reopenInBackground(StoreBinding binding) {
  if (settings_.backgroundReopenDelay.count() > 0 && !reopenWanted_) {
    reopenTimer_ = settings_.makeTimer(executor_);
    co_await reopenTimer_->wait(settings_.backgroundReopenDelay);
    reopenTimer_.reset();
    // Meanwhile the user may have opened another vault, or left this one.
    if (store_ || !bound_) co_return;
  }
  co_await reopenVault(std::move(binding), true);
}

Task<void> LedgerController::reopenVault(StoreBinding binding, bool merging) {
  syncing_ = true;
  changed();
  // The reopen never opens the browser: a Drive sign-in it needs fails instead.
  bool drive = binding.backend == "drive" && settings_.drive;
  try {
    if (drive) {
      settings_.drive->obtainSignIn();
      settings_.drive->setInteractiveAllowed(false);
    }
    std::shared_ptr<StorageBackend> backend = backendFor(binding);
    bool markerMissing = binding.backend != "drive" && !co_await backend->exists(std::string(kMarkerPath));
    if (markerMissing) {
      reopenError_ = binding.backend + ": " + std::string(kMissingMarker);
    } else {
      auto store = std::make_shared<VaultStore>(backend, deviceId_);
      if (merging) {
        store_ = store;
        co_await syncNow();
      } else {
        StoreState loaded = co_await store->load();
        undo_.clear();
        applyState(std::move(loaded));
        store_ = store;
        bound_ = true;
        saveToDeviceCache();  // bound: the page's first answers are saved with it
      }
      setCacheKey(binding);
      reopenError_.clear();
    }
  } catch (const std::exception& e) {
    reopenError_ = binding.backend + ": " + e.what();
    report("Réouverture du coffre échouée.", e.what());
  }
  if (drive) settings_.drive->setInteractiveAllowed(true);
  syncing_ = false;
  changed();
}

}  // namespace fendix
