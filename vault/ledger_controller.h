#pragma once
// The one holder of the ledger while the app runs: its state and flags, the mutations
// and their debounced write, binding to a vault, synchronisation and the statement
// check's resolutions. Everything runs on one io_context thread (the engine thread);
// operations that wait are coroutines whose waits interleave, and nothing is locked.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/categorize.h"
#include "core/cycles.h"
#include "core/ledger_snapshot.h"
#include "core/new_movement.h"
#include "core/schedule.h"
#include "statement/reconcile_item.h"
#include "statement/statement_line.h"
#include "vault/clock.h"
#include "vault/delay_timer.h"
#include "vault/device_copy.h"
#include "vault/device_state.h"
#include "vault/id_positions.h"
#include "vault/imported_movements.h"
#include "vault/list_changes.h"
#include "vault/local_folder_backend.h"
#include "vault/store_format.h"
#include "vault/undo_history.h"
#include "vault/vault_store.h"

namespace fendix {

// Receives the diagnostic console's lines ("Synchronisation échouée : …").
using DiagnosticSink = std::function<void(std::string_view line)>;
void writeToStderr(std::string_view line);

// Makes the backend of a binding (the local folder, or Drive once signed in).
using BackendFactory = std::function<std::shared_ptr<StorageBackend>(const StoreBinding&)>;

// The controller's Google Drive side, supplied by drive/ (vault does not depend on it):
// the app's one sign-in object and the Drive backends made over it.
class DriveHook {
 public:
  virtual ~DriveHook() = default;
  // A backend over the binding's Drive folder, signed in with the sign-in object, which
  // is made on first need.
  virtual std::shared_ptr<StorageBackend> backendFor(const StoreBinding& binding) = 0;
  // Makes the sign-in object when it does not exist yet.
  virtual void obtainSignIn() = 0;
  // Whether a sign-in may open the browser; nothing happens before the object exists.
  virtual void setInteractiveAllowed(bool allowed) = 0;
};

struct ControllerSettings {
  std::filesystem::path dataFolder = appDataFolder();
  Clock now = isoNow;
  IdMaker makeId = newId;
  std::shared_ptr<FolderDialog> folderDialog;  // none: openLocal does nothing
  BackendFactory backendFor;                   // none: local folders, and Drive through `drive`
  std::shared_ptr<DriveHook> drive;            // none: no Drive vaults
  DiagnosticSink log = writeToStderr;
  std::chrono::milliseconds writeDelay{250};
  std::chrono::milliseconds refreshLimit{20'000};
  TimerFactory makeTimer = steadyDelayTimer;  // the timers of the delays above and of the write's retries
  // Whether the ledger is copied to the device database for the next start: a caller that
  // never starts from it (fendix-cli) goes without the copy and its cost.
  bool keepDeviceCopy = true;
  // How long, at most, the reopen of the vault at start waits when the device copy already
  // shows its ledger (see reopenNow): the page's first views first, the merge after them.
  std::chrono::milliseconds backgroundReopenDelay{0};
  // The page's first answers for the ledger as it is now (a JSON object's text, "" for
  // none), saved with every device copy. At start, what was saved with the copy is handed
  // to firstScreenRead while the copy is still being read, when the start is going to show
  // that copy bound to the vault it reopens.
  std::function<std::string()> firstScreen;
  std::function<void(FirstScreen)> firstScreenRead;
};

class LedgerController {
 public:
  LedgerController(boost::asio::any_io_executor executor, ControllerSettings settings);
  ~LedgerController();
  LedgerController(const LedgerController&) = delete;
  LedgerController& operator=(const LedgerController&) = delete;

  // Observable state. Callers get copies or const views valid until the next change.
  const std::vector<Transaction>& transactions() const { return transactions_; }
  // The first visible record of movement `id`; throws the user's text when there is none
  // (an unknown id, or a deleted movement).
  const Transaction& movement(std::string_view id) const;
  std::vector<Transaction> visibleTransactions() const;
  const BudgetConfig& config() const { return config_; }
  const json::Array& importedHashes() const { return importedHashes_; }
  const std::vector<ReconcileItem>& reconcileItems() const { return reconcileItems_; }
  std::vector<ReconcileItem> pendingReconcile() const { return pendingItems(reconcileItems_); }
  const std::string& configUpdatedAt() const { return configUpdatedAt_; }
  // The recurring movements, tombstones included.
  const std::vector<Schedule>& recurring() const { return recurring_; }
  const std::string& deviceId() const { return deviceId_; }
  bool ready() const { return ready_; }
  bool bound() const { return bound_; }
  bool hasStore() const { return store_ != nullptr; }
  const std::string& coffreName() const { return coffreName_; }
  bool syncing() const { return syncing_; }
  bool reopening() const { return reopening_; }
  const std::string& reopenError() const { return reopenError_; }
  // What became of a device copy that could not be read at start (set aside, or left as it
  // was and not written for this run); empty when it was read.
  const std::string& deviceCopyNotice() const { return deviceCopyNotice_; }
  // Grows with every change of the state above; views re-read when it moves.
  std::uint64_t revision() const { return revision_; }
  // The user's latest change that undo() can take back, and the latest undo.
  const ChangeNote& lastChange() const { return undo_.lastChange(); }
  const ChangeNote& lastUndo() const { return undo_.lastUndo(); }
  bool canUndo() const { return undo_.canUndo(); }

  // Called (once per burst of changes, from the engine thread) after the state changed.
  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  // Loads the device ledger (ready), then reopens the latest vault: completes at once on
  // the fast path, after the vault is loaded on the slow one. Never fails.
  Task<void> init();

  // Mutations change the state at once and arm the write; none of them fails. A write
  // that fails is retried, 1 s later and then twice as long each time up to a minute,
  // until one gets through; while a write fails (to the vault, or unbound to the device copy),
  // reopenError holds its error.
  // add, update, remove, setCibles and the deletion of a finding's movement can be undone;
  // replaceAll, importJSON and the statement check's other answers cannot, and the first
  // two forget the earlier changes.
  void add(Transaction fields);
  // add of newMovement(fields); throws its error, changing nothing.
  void add(NewTransaction fields);
  // Corrects the visible records of movement `id` (editedMovement) under a new stamp.
  // Throws, changing nothing, when no visible record has the id or the fields make no
  // movement.
  void update(std::string_view id, MovementEdit fields);
  void remove(std::string_view id);
  void setCibles(json::Object cibles);
  // Takes back the latest change still in the history: its earlier version is written
  // under a new stamp and wins over whatever changed since. Gives the change's label;
  // throws kNothingToUndo when there is none.
  std::string undo();
  void replaceAll(std::vector<Transaction> list);
  std::string exportJSON() const;
  // Replaces the ledger with a JSON export's; throws the reading error, changing nothing.
  // Movements without a text id get one and movements sharing an id are folded into one
  // (settleImportedMovements), so that the merge with a vault loses none of them silently.
  ImportedMovements importJSON(std::string_view text);
  // importJSON of an export already read (parseSnapshotJson), so a caller can check the
  // file before it asks whether to replace the ledger.
  ImportedMovements importSnapshot(LedgerSnapshot s);

  // Binding and synchronisation. bind and openLocal fail with the first error.
  Task<void> bind(StoreBinding binding);
  Task<void> openLocal();
  // Opens the vault in a Drive folder ("root" for the top of the Drive), creating it
  // there from the ledger shown when the folder holds none; `storeName` is shown for it.
  Task<void> openDriveAt(std::string folderId = "root", std::string storeName = "fendix");
  // openLocal and openDriveAt once the folder is known: creates the vault from the
  // ledger shown when the folder holds no marker, remembers it first, then binds it.
  Task<void> openVaultAt(StoreBinding binding);
  void switchStore();
  Task<void> syncNow();
  // Writes at once what the armed write would write (the vault when bound, else the
  // device copy) and disarms it; unlike the armed write, fails with the error.
  Task<void> flush();
  // Whether a change of the user's has not reached the vault (or, unbound, the device
  // copy) yet: armed, being written, or failed.
  bool unsavedChanges() const { return mutations_ != savedMutations_; }
  // The last step before the app ends: flush when there are unsaved changes, reporting a
  // failure on the diagnostic console. Never fails.
  Task<void> saveBeforeExit();
  // Ends the wait of a reopen held back at start (backgroundReopenDelay); nothing otherwise.
  void reopenNow();
  // Synchronises under the 20 s limit; reports through reopenError, never fails.
  Task<void> refresh(bool silent = false);

  // Statement check and the answers to its findings.
  void startReconcile(const std::vector<StatementLine>& lines, const DateRange& range);
  void resolveIgnore(std::string_view id);
  // Makes the bank line of finding `id` a movement, filed under `chosen` when given
  // (chosenFiling's rules; throws its error, changing nothing), else under the basket the
  // history suggests.
  void resolveCreate(std::string_view id, const std::optional<Category>& chosen = std::nullopt);
  void resolveKeepTx(std::string_view id);
  // Deletes the finding's movement as remove() does, so that undo() brings it back (the
  // finding stays answered).
  void resolveDeleteTx(std::string_view id);
  void resolveAmountFromBank(std::string_view id);
  void linkPair(std::string_view appId, std::string_view bankId);

  // Recurring movements (controller_recurring.cpp).
  // Adds a schedule made of `fields` (their id and stamps are replaced) and gives its id.
  std::string addSchedule(Schedule fields);
  // A tombstone: the schedule posts nothing more; its occurrences already posted stay.
  void removeSchedule(std::string_view id);
  // Paused, a schedule posts nothing; resumed, it posts from `today` on, not the days it
  // was paused.
  void pauseSchedule(std::string_view id, bool paused, std::string_view today);
  // Posts every automatic occurrence due on or before `upTo` that the ledger lacks (see
  // core/schedule_rules.h) and gives their ids, in date order.
  std::vector<std::string> postDueOccurrences(std::string_view upTo);

  // The device-local stores the controller reads and writes.
  RecentVaults& recentVaults() { return recent_; }

 private:
  Task<void> syncOnce();  // syncNow without its retries
  Task<std::optional<LedgerSnapshot>> readDeviceCopy(Task<std::optional<LedgerSnapshot>> loading);
  Task<void> reopenVault(StoreBinding binding, bool merging);
  Task<void> reopenInBackground(StoreBinding binding);
  StoreState currentToStoreState(const std::string& now) const;
  StoreState fixedToStoreState(const std::string& now) const;  // the same without the transactions
  void applyState(StoreState state);
  void applyFixed(StoreState& fixed);  // all but the transactions
  LedgerSnapshot snapshot() const;
  std::shared_ptr<StorageBackend> backendFor(const StoreBinding& binding) const;
  void scheduleWrite();
  void armWrite(std::chrono::milliseconds delay);
  void cancelPendingWrite();
  Task<void> scheduledWrite(std::uint64_t armed, std::chrono::milliseconds delay);
  void writeFailed(std::uint64_t armed, bool toVault, const std::string& error);
  void saveToDeviceCache();
  CacheChanges cacheChanges();  // what the device copy lacks, taken
  // Records of the list changed (by the user or a synchronisation), for the device copy
  // and the next synchronisation.
  void touched(std::size_t position);
  void touched(const Transaction* record) { touched(static_cast<std::size_t>(record - transactions_.data())); }
  void touchedId(std::string_view id);
  // Marks every record of movement `id` deleted at `now`, noting the step for undo()
  // when the movement was shown.
  void deleteMovement(std::string_view id, const std::string& now);
  void putInFront(std::size_t count);
  void listReplaced();
  Task<void> saveUnbound();                  // the ledger to the device copy, awaited
  void markSaved(std::uint64_t mutations);  // a write holding these changes completed
  void setCacheKey(const StoreBinding& binding);
  Task<void> reopenAtStart();
  Task<void> showFirstScreen(Task<std::optional<FirstScreen>> stored);
  void changed();   // the observable state moved
  void mutated();   // the ledger changed by the user's hand: changed + counted
  void report(std::string_view text, std::string_view error) const;
  const ReconcileItem* findItem(std::string_view id) const;
  void storeFindings(std::vector<ReconcileItem> items);
  Schedule& liveSchedule(std::string_view id);  // throws for an unknown or deleted one

  boost::asio::any_io_executor executor_;
  ControllerSettings settings_;
  std::unique_ptr<DelayTimer> writeTimer_;  // the armed write, or its retry
  std::unique_ptr<DelayTimer> reopenTimer_;  // the reopen held back at start, while it waits
  bool reopenWanted_ = false;                // reopenNow came
  std::unique_ptr<PreferenceStore> prefs_;  // none when the preference file cannot be opened
  DeviceCopy cache_;
  RecentVaults recent_;

  std::vector<Transaction> transactions_;
  BudgetConfig config_ = BudgetConfig::defaults();
  json::Array importedHashes_;
  std::vector<ReconcileItem> reconcileItems_;
  std::vector<Schedule> recurring_;
  std::string configUpdatedAt_ = std::string(kTimeZero);
  std::optional<StoreMeta> meta_;
  std::shared_ptr<VaultStore> store_;
  std::string deviceId_;

  bool ready_ = false;
  bool bound_ = false;
  std::string coffreName_;
  bool syncing_ = false;
  bool reopening_ = false;
  std::string reopenError_;
  std::string writeError_;  // the failed write that reopenError_ shows, if it still does
  std::string deviceCopyNotice_;
  bool deviceCopyBlocked_ = false;   // the copy could not be read: never saved over this run
  bool deviceCopyReplaced_ = false;  // the copy was damaged and set aside

  mutable IdPositions ids_;   // made by the first look-up of an id
  ListChanges cacheChanges_;  // since the last save of the device copy asked
  ListChanges syncChanges_;   // since the last synchronisation's merge

  UndoHistory undo_;
  std::uint64_t revision_ = 0;
  std::uint64_t mutations_ = 0;  // user changes, to spot those made during a synchronisation
  std::uint64_t savedMutations_ = 0;  // the changes the last completed write held
  std::uint64_t writesArmed_ = 0;
  int writeFailures_ = 0;  // armed writes failed in a row
  bool notifyPosted_ = false;
  std::function<void()> observer_;
};

}  // namespace fendix
