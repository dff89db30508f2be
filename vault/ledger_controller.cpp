// The controller's state, its mutations, the debounced write and the start-up.

#include "vault/ledger_controller.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>
#include <stdexcept>


namespace fendix {

namespace asio = boost::asio;

void writeToStderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

LedgerController::LedgerController(asio::any_io_executor executor, ControllerSettings settings)
    : executor_(std::move(executor)),
      settings_(std::move(settings)),
      writeTimer_(settings_.makeTimer(executor_)),
      cache_(executor_, settings_.dataFolder),
      recent_(settings_.dataFolder) {
  try {
    prefs_ = std::make_unique<PreferenceStore>(settings_.dataFolder);
    deviceId_ = fendix::deviceId(*prefs_, settings_.makeId);
  } catch (const std::exception& e) {
    // Without a preference store the app still works for this run, under a fresh identity.
    report("Préférences illisibles", e.what());
    deviceId_ = settings_.makeId();
  }
}

LedgerController::~LedgerController() {
  writeTimer_->cancel();
  if (reopenTimer_) reopenTimer_->cancel();
}

std::vector<Transaction> LedgerController::visibleTransactions() const {
  return fendix::visibleTransactions(transactions_);
}

void LedgerController::report(std::string_view text, std::string_view error) const {
  std::string line(text);
  line += " : ";
  line += error;
  if (settings_.log) settings_.log(line);
}

void LedgerController::changed() {
  ++revision_;
  if (notifyPosted_ || !observer_) return;
  notifyPosted_ = true;
  asio::post(executor_, [this] {
    notifyPosted_ = false;
    if (observer_) observer_();
  });
}

void LedgerController::mutated() {
  ++mutations_;
  changed();
  scheduleWrite();
}

LedgerSnapshot LedgerController::snapshot() const {
  LedgerSnapshot s;
  s.version = 1;
  s.transactions = transactions_;
  s.config = config_;
  s.importedHashes = importedHashes_;
  s.recurring = recurring_;
  return s;
}

// ---- mutations --------------------------------------------------------------------

void LedgerController::add(NewTransaction fields) { add(newMovement(std::move(fields))); }

void LedgerController::add(Transaction t) {
  t.setId(settings_.makeId());
  t.setUpdatedAt(settings_.now());
  undo_.push(UndoStep{std::string(kMovementAdded), t.id, {}, std::nullopt});
  transactions_.insert(transactions_.begin(), std::move(t));
  putInFront(1);
  mutated();
}

const Transaction& LedgerController::movement(std::string_view id) const {
  const Transaction* deleted = nullptr;
  for (std::size_t p : ids_.find(transactions_, id)) {
    const Transaction& t = transactions_[p];
    if (t.isVisible()) return t;
    deleted = &t;
  }
  throw std::invalid_argument(deleted ? "Ce mouvement a été supprimé : il ne peut plus être modifié."
                                      : "Mouvement introuvable : " + std::string(id) + ".");
}

void LedgerController::update(std::string_view id, MovementEdit fields) {
  movement(id);  // throws for an unknown or deleted movement
  std::vector<Transaction*> records = ids_.records(transactions_, id);
  std::erase_if(records, [](const Transaction* t) { return !t->isVisible(); });
  // Every record is checked before any changes.
  std::vector<Transaction> edited;
  for (const Transaction* t : records) edited.push_back(editedMovement(*t, fields));
  UndoStep step{std::string(kMovementEdited), std::string(id), {}, std::nullopt};
  std::string_view latest;
  for (const Transaction* t : records) latest = std::max(latest, std::string_view(t->updatedAt));
  // An edit must win over the version it corrects, even one stamped by a clock ahead of ours.
  std::string stamp = stampAfter(settings_.now(), latest);
  for (std::size_t i = 0; i < records.size(); ++i) {
    step.before.push_back(*records[i]);
    edited[i].setUpdatedAt(stamp);
    *records[i] = std::move(edited[i]);
    touched(records[i]);
  }
  undo_.push(std::move(step));
  mutated();
}

void LedgerController::remove(std::string_view id) {
  deleteMovement(id, settings_.now());
  mutated();
}

void LedgerController::deleteMovement(std::string_view id, const std::string& now) {
  UndoStep step{std::string(kMovementRemoved), std::string(id), {}, std::nullopt};
  for (Transaction* t : ids_.records(transactions_, id)) {
    step.before.push_back(*t);
    markDeleted(*t, now);
    touched(t);
  }
  bool wasShown = std::any_of(step.before.begin(), step.before.end(), [](const Transaction& t) { return t.isVisible(); });
  if (wasShown) undo_.push(std::move(step));
}

void LedgerController::setCibles(json::Object cibles) {
  const json::Value* earlier = config_.value.find("cibles");
  undo_.push(UndoStep{std::string(kTargetsChanged), "", {}, earlier ? *earlier : json::Value(json::Object{})});
  config_.setCibles(std::move(cibles));
  configUpdatedAt_ = settings_.now();
  mutated();
}

std::string LedgerController::undo() {
  std::optional<UndoStep> step = undo_.pop();
  if (!step) throw std::runtime_error(std::string(kNothingToUndo));
  std::string now = settings_.now();
  if (step->cibles) {
    config_.value.set("cibles", std::move(*step->cibles));
    configUpdatedAt_ = stampAfter(now, configUpdatedAt_);
  } else {
    std::size_t before = transactions_.size();
    restoreRecords(transactions_, ids_.records(transactions_, step->id), *step, now);
    putInFront(transactions_.size() - before);
    touchedId(step->id);
  }
  mutated();
  return step->label;
}

namespace {
void stampMissingUpdatedAt(std::vector<Transaction>& list, const std::string& now) {
  for (Transaction& t : list)
    if (!t.isForeign() && t.updatedAt.empty()) t.setUpdatedAt(now);
}
}  // namespace

void LedgerController::replaceAll(std::vector<Transaction> list) {
  undo_.clear();
  stampMissingUpdatedAt(list, settings_.now());
  transactions_ = std::move(list);
  listReplaced();
  mutated();
}

std::string LedgerController::exportJSON() const { return serializeSnapshot(snapshot()); }

ImportedMovements LedgerController::importJSON(std::string_view text) {
  return importSnapshot(parseSnapshotJson(text));  // throws before anything changes
}

ImportedMovements LedgerController::importSnapshot(LedgerSnapshot s) {
  std::string now = settings_.now();
  stampMissingUpdatedAt(s.transactions, now);
  ImportedMovements settled = settleImportedMovements(s.transactions, settings_.makeId);
  undo_.clear();
  transactions_ = std::move(s.transactions);
  config_ = std::move(s.config);
  configUpdatedAt_ = now;
  importedHashes_ = std::move(s.importedHashes);
  // An export that carries recurring movements brings them back; one without (an older
  // release's) leaves those of the ledger as they are.
  if (!s.recurring.empty()) {
    for (Schedule& r : s.recurring)
      if (r.updatedAt.empty() && !r.foreign) r.set("updatedAt", json::Value(now));
    recurring_ = std::move(s.recurring);
  }
  listReplaced();
  mutated();
  return settled;
}

// ---- the debounced write and its retries ------------------------------------------

namespace {

// 1 s after the first failure, twice as long after each next one, never over a minute.
std::chrono::milliseconds writeRetryDelay(int failures) {
  constexpr std::chrono::milliseconds first{1000}, longest{60'000};
  return failures >= 6 ? longest : std::min(longest, first * (1 << failures));
}

}  // namespace

void LedgerController::cancelPendingWrite() {
  writeTimer_->cancel();
  ++writesArmed_;
}

void LedgerController::scheduleWrite() { armWrite(settings_.writeDelay); }

void LedgerController::armWrite(std::chrono::milliseconds delay) {
  writeTimer_->cancel();
  asio::co_spawn(executor_, scheduledWrite(++writesArmed_, delay), asio::detached);
}

Task<void> LedgerController::scheduledWrite(std::uint64_t armed, std::chrono::milliseconds delay) {
  bool due = co_await writeTimer_->wait(delay);
  if (!due || armed != writesArmed_) co_return;  // replaced by a later mutation, or cancelled
  bool toVault = store_ != nullptr;
  // Once a write has failed, the next ones never open the browser: a Drive sign-in they
  // need waits for the user's own retry rather than popping up again and again.
  bool silent = toVault && writeFailures_ > 0 && settings_.drive;
  if (silent) settings_.drive->setInteractiveAllowed(false);
  std::optional<std::string> failure;
  try {
    if (toVault)
      co_await syncNow();
    else
      co_await saveUnbound();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (silent) settings_.drive->setInteractiveAllowed(true);
  if (failure) writeFailed(armed, toVault, *failure);
}

// Nothing else would write the change before the next one: the write is tried again,
// longer after each failure, until one gets through. Meanwhile the device copy holds the
// change (the next start merges it into the vault) and the banner says why it waits.
void LedgerController::writeFailed(std::uint64_t armed, bool toVault, const std::string& error) {
  report(toVault ? "Synchronisation échouée" : "Sauvegarde échouée", error);
  if (toVault) saveToDeviceCache();
  writeError_ = toVault ? error : "Sauvegarde locale échouée : " + error;
  reopenError_ = writeError_;
  changed();
  std::chrono::milliseconds retry = writeRetryDelay(writeFailures_++);
  // A change made during the failed write has armed a write of its own; a switch of
  // vault or a flush has taken the write over.
  if (armed == writesArmed_) armWrite(retry);
}

Task<void> LedgerController::flush() {
  cancelPendingWrite();
  if (store_)
    co_await syncNow();
  else
    co_await saveUnbound();
}

Task<void> LedgerController::saveBeforeExit() {
  if (!unsavedChanges()) co_return;
  try {
    co_await flush();
  } catch (const std::exception& e) {
    report(store_ ? "Synchronisation échouée" : "Sauvegarde échouée", e.what());
  }
}

Task<void> LedgerController::saveUnbound() {
  if (deviceCopyBlocked_)
    throw std::runtime_error("la copie locale, illisible au démarrage, n'est pas remplacée (ouvrez votre coffre)");
  std::uint64_t mutationsBefore = mutations_;
  co_await cache_.save(cacheChanges());
  // The rows stored did not take the changes (another process saved since): whole, then.
  if (cache_.wholeCopyNeeded()) {
    cacheChanges_.replaced();
    co_await cache_.save(cacheChanges());
  }
  markSaved(mutationsBefore);
}

void LedgerController::markSaved(std::uint64_t mutations) {
  savedMutations_ = std::max(savedMutations_, mutations);
  writeFailures_ = 0;
  // The banner shows a failed write until a write gets through, unless something newer
  // took its place.
  if (writeError_.empty()) return;
  if (reopenError_ == writeError_) {
    reopenError_.clear();
    changed();
  }
  writeError_.clear();
}

// The cache only speeds up the next start when a vault holds the ledger: nobody waits.
void LedgerController::saveToDeviceCache() {
  if (!settings_.keepDeviceCopy || deviceCopyBlocked_) {
    cacheChanges_.take();  // nothing reads this copy: drop what it would have been told
    return;
  }
  cache_.saveLater(cacheChanges());
}

CacheChanges LedgerController::cacheChanges() {
  if (cache_.wholeCopyNeeded()) cacheChanges_.replaced();
  ListChanges::Taken taken = cacheChanges_.take();
  CacheChanges c;
  c.whole = taken.whole;
  c.front = taken.front;
  c.count = transactions_.size();
  if (settings_.firstScreen) c.firstScreen = settings_.firstScreen();
  if (taken.whole) {
    c.ledger = snapshot();
    return c;
  }
  c.ledger.version = 1;
  c.ledger.config = config_;
  c.ledger.importedHashes = importedHashes_;
  c.rows.reserve(taken.positions.size());
  for (std::size_t p : taken.positions) c.rows.emplace_back(p, transactions_[p]);
  return c;
}

void LedgerController::touched(std::size_t position) {
  cacheChanges_.changed(position);
  syncChanges_.changed(position);
}

void LedgerController::touchedId(std::string_view id) {
  for (const Transaction* t : ids_.records(transactions_, id)) touched(t);
}

void LedgerController::putInFront(std::size_t count) {
  ids_.putInFront(transactions_, count);
  cacheChanges_.putInFront(count);
  syncChanges_.putInFront(count);
}

void LedgerController::listReplaced() {
  ids_.forget();
  cacheChanges_.replaced();
  syncChanges_.replaced();
}

void LedgerController::setCacheKey(const StoreBinding& binding) {
  if (prefs_) prefs_->set(kCacheKeyKey, bindingKey(binding));
}

// ---- start-up ---------------------------------------------------------------------

// The answers are for the copy's ledger bound to the vault reopened at start, which is
// what reopenAtStart shows when the device's vault key names that vault.
Task<void> LedgerController::showFirstScreen(Task<std::optional<FirstScreen>> stored) {
  std::optional<FirstScreen> screen;
  std::optional<std::string> cacheKey;
  try {
    screen = co_await std::move(stored);
    if (screen && prefs_) cacheKey = prefs_->get(kCacheKeyKey);
  } catch (const std::exception&) {
    co_return;  // unreadable: the start goes on as without them
  }
  if (!screen || screen->vaultKey.empty() || cacheKey != screen->vaultKey) co_return;
  settings_.firstScreenRead(std::move(*screen));
}

namespace {

// A database another program holds is tried again this many times, a pause apart, each
// try waiting SQLite's own busy timeout first.
constexpr int kDeviceCopyTries = 4;
constexpr std::chrono::milliseconds kDeviceCopyPause{2000};

// A stamp fit for a file name: the ISO time without its colons.
std::string fileStamp(std::string iso) {
  std::replace(iso.begin(), iso.end(), ':', '-');
  return iso;
}

}  // namespace

// Never writes over a copy it could not read: a busy one is read again, a damaged one set
// aside beside it (never removed) and the vault read again; one that still cannot be read
// is left as it is, and nothing is saved over it for this run.
Task<std::optional<LedgerSnapshot>> LedgerController::readDeviceCopy(Task<std::optional<LedgerSnapshot>> loading) {
  for (int tries = 1;; ++tries) {
    DeviceStoreError::Kind kind = DeviceStoreError::Kind::Other;
    std::string reason;
    try {
      co_return co_await std::move(loading);
    } catch (const DeviceStoreError& e) {
      kind = e.kind();
      reason = e.what();
    } catch (const std::exception& e) {
      reason = e.what();
    }
    report("Copie locale illisible", reason);
    if (kind == DeviceStoreError::Kind::Busy && tries < kDeviceCopyTries) {
      co_await settings_.makeTimer(executor_)->wait(kDeviceCopyPause);
      loading = cache_.load();
      continue;
    }
    if (kind != DeviceStoreError::Kind::Damaged) {
      deviceCopyBlocked_ = true;
      deviceCopyNotice_ = "La copie locale de vos données est illisible (" + reason +
                          ") ; elle est laissée telle quelle. Ouvrez votre coffre ou importez un export JSON.";
      co_return std::nullopt;
    }
    // The vault to read again is named in the same database: asked before it goes aside.
    std::optional<StoreBinding> vault;
    try {
      vault = recent_.latestVault();
    } catch (const std::exception&) {
    }
    std::string stamp = fileStamp(settings_.now());
    std::filesystem::path aside;
    try {
      aside = co_await cache_.setAside(stamp);
    } catch (const std::exception& e) {
      report("Copie locale illisible", e.what());
      deviceCopyBlocked_ = true;
      deviceCopyNotice_ = "La copie locale de vos données est illisible (" + reason +
                          ") ; elle est laissée telle quelle. Ouvrez votre coffre ou importez un export JSON.";
      co_return std::nullopt;
    }
    if (vault) {
      try {
        recent_.rememberVault(*vault);
      } catch (const std::exception& e) {
        report("Coffres récents", e.what());
      }
      deviceCopyNotice_ = "La copie locale de vos données était illisible ; elle a été mise de côté (" +
                          aside.string() + ") et vos données sont relues depuis le coffre.";
    } else {
      deviceCopyNotice_ = "La copie locale de vos données était illisible ; elle a été mise de côté (" +
                          aside.string() + "). Ouvrez votre coffre ou importez un export JSON.";
    }
    deviceCopyReplaced_ = true;
    co_return std::nullopt;
  }
}

Task<void> LedgerController::init() {
  // Both queued now, in this order: the small record answers while the copy is read.
  Task<std::optional<FirstScreen>> firstScreen = cache_.firstScreen();
  Task<std::optional<LedgerSnapshot>> loading = cache_.load();
  if (settings_.firstScreenRead) co_await showFirstScreen(std::move(firstScreen));
  std::optional<LedgerSnapshot> record = co_await readDeviceCopy(std::move(loading));
  // Nothing stored yet (a first start, or an earlier release's preferences): the copy is
  // made now. A copy set aside or left unread is not: the vault, or the user, fills it.
  if (!record && !deviceCopyBlocked_ && !deviceCopyReplaced_) {
    if (prefs_) {
      try {
        record = readLegacyLedger(*prefs_);
      } catch (const std::exception&) {
        record.reset();
      }
    }
    if (!record) record = LedgerSnapshot{};
    try {
      co_await cache_.save(*record);
    } catch (const std::exception&) {
    }
  }
  if (!record) record = LedgerSnapshot{};
  stampMissingUpdatedAt(record->transactions, settings_.now());
  transactions_ = std::move(record->transactions);
  listReplaced();
  config_ = std::move(record->config);
  importedHashes_ = std::move(record->importedHashes);
  ready_ = true;
  changed();
  co_await reopenAtStart();
}

}  // namespace fendix
