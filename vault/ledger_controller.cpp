// The controller's state, its mutations, the debounced write and the start-up.

#include "vault/ledger_controller.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>


namespace fendix {

namespace asio = boost::asio;

struct LedgerController::Timers {
  explicit Timers(const asio::any_io_executor& ex) : write(ex) {}
  asio::steady_timer write;
};

void writeToStderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

LedgerController::LedgerController(asio::any_io_executor executor, ControllerSettings settings)
    : executor_(std::move(executor)),
      settings_(std::move(settings)),
      timers_(std::make_unique<Timers>(executor_)),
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

LedgerController::~LedgerController() { timers_->write.cancel(); }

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
  return s;
}

// ---- mutations --------------------------------------------------------------------

void LedgerController::add(NewTransaction fields) { add(newMovement(std::move(fields))); }

void LedgerController::add(Transaction t) {
  t.setId(settings_.makeId());
  t.setUpdatedAt(settings_.now());
  transactions_.insert(transactions_.begin(), std::move(t));
  mutated();
}

void LedgerController::remove(std::string_view id) {
  std::string now = settings_.now();
  for (Transaction* t : recordsWithId(transactions_, id)) markDeleted(*t, now);
  mutated();
}

void LedgerController::setCibles(json::Object cibles) {
  config_.setCibles(std::move(cibles));
  configUpdatedAt_ = settings_.now();
  mutated();
}

namespace {
void stampMissingUpdatedAt(std::vector<Transaction>& list, const std::string& now) {
  for (Transaction& t : list)
    if (!t.isForeign() && t.updatedAt.empty()) t.setUpdatedAt(now);
}
}  // namespace

void LedgerController::replaceAll(std::vector<Transaction> list) {
  stampMissingUpdatedAt(list, settings_.now());
  transactions_ = std::move(list);
  mutated();
}

std::string LedgerController::exportJSON() const { return serializeSnapshot(snapshot()); }

void LedgerController::importJSON(std::string_view text) {
  LedgerSnapshot s = parseSnapshotJson(text);  // throws before anything changes
  std::string now = settings_.now();
  stampMissingUpdatedAt(s.transactions, now);
  transactions_ = std::move(s.transactions);
  config_ = std::move(s.config);
  configUpdatedAt_ = now;
  importedHashes_ = std::move(s.importedHashes);
  mutated();
}

// ---- the debounced write ----------------------------------------------------------

void LedgerController::cancelPendingWrite() {
  timers_->write.cancel();
  ++writesArmed_;
}

void LedgerController::scheduleWrite() {
  timers_->write.cancel();
  timers_->write.expires_after(settings_.writeDelay);
  asio::co_spawn(executor_, scheduledWrite(++writesArmed_), asio::detached);
}

Task<void> LedgerController::scheduledWrite(std::uint64_t armed) {
  boost::system::error_code ec;
  co_await timers_->write.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (ec || armed != writesArmed_) co_return;  // replaced by a later mutation, or cancelled
  if (store_) {
    try {
      co_await syncNow();
    } catch (const std::exception& e) {
      report("Synchronisation échouée", e.what());
    }
    co_return;
  }
  try {
    co_await saveUnbound();
  } catch (const std::exception& e) {
    report("Sauvegarde échouée", e.what());
  }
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
  std::uint64_t mutationsBefore = mutations_;
  co_await cache_.save(snapshot());
  markSaved(mutationsBefore);
}

void LedgerController::markSaved(std::uint64_t mutations) { savedMutations_ = std::max(savedMutations_, mutations); }

// The cache only speeds up the next start when a vault holds the ledger: nobody waits.
void LedgerController::saveToDeviceCache() { cache_.saveLater(snapshot()); }

void LedgerController::setCacheKey(const StoreBinding& binding) {
  if (prefs_) prefs_->set(kCacheKeyKey, bindingKey(binding));
}

// ---- start-up ---------------------------------------------------------------------

Task<void> LedgerController::init() {
  std::optional<LedgerSnapshot> record;
  try {
    record = co_await cache_.load();
  } catch (const std::exception&) {
    record.reset();  // an unreadable cache counts as none
  }
  if (!record) {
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
  stampMissingUpdatedAt(record->transactions, settings_.now());
  transactions_ = std::move(record->transactions);
  config_ = std::move(record->config);
  importedHashes_ = std::move(record->importedHashes);
  ready_ = true;
  changed();
  co_await reopenAtStart();
}

}  // namespace fendix
