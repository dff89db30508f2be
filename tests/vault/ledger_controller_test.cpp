#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <sqlite3.h>

#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <set>

#include "tests/support/make_transaction.h"
#include "tests/support/manual_clock.h"
#include "tests/support/memory_backend.h"
#include "tests/support/run_io.h"
#include "tests/support/temp_folder.h"
#include "vault/ledger_controller.h"

namespace fendix {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::MemoryBackend;
using test::MemoryFolder;
using test::Op;
using test::ScriptedBackend;

class FakeDialog : public FolderDialog {
 public:
  std::vector<std::string> answer;
  Task<std::vector<std::string>> choose(FolderDialogOptions) override { co_return answer; }
  Task<bool> confirm(FolderQuestion) override { co_return true; }
};

// The controller's delays, as the app has them.
constexpr auto kWriteDelay = 250ms;
constexpr auto kRefreshLimit = 20s;

// A controller on a real io_context with vaults in memory (local bindings under
// "/coffres/") or in real folders, a stepping clock, numbered ids, a delay or a failure
// on any vault operation on demand, and timers on a clock the test moves.
class Controller : public testing::Test {
 protected:
  boost::asio::io_context io;
  test::ManualClock clock{io};
  test::TempFolder data;
  std::map<std::string, std::shared_ptr<MemoryFolder>> vaults;
  ScriptedBackend::Plan plan;
  std::vector<std::string> log;
  std::shared_ptr<FakeDialog> dialog = std::make_shared<FakeDialog>();
  int tick = 0;
  int ids = 0;
  std::vector<std::shared_ptr<ScriptedBackend>> backends;
  std::chrono::milliseconds reopenDelay{0};

  std::unique_ptr<LedgerController> make() {
    ControllerSettings s;
    s.dataFolder = data.path();
    s.now = [this] { return isoTimestamp(std::chrono::system_clock::time_point(1'710'064'800'000ms + ++tick * 1ms)); };
    s.makeId = [this] { return "id-" + std::to_string(++ids); };
    s.folderDialog = dialog;
    s.log = [this](std::string_view line) { log.emplace_back(line); };
    s.makeTimer = clock.timers();
    s.backgroundReopenDelay = reopenDelay;
    s.backendFor = [this](const StoreBinding& b) -> std::shared_ptr<StorageBackend> {
      std::shared_ptr<StorageBackend> inner;
      if (b.path.rfind("/coffres/", 0) == 0) {
        auto& folder = vaults[b.path];
        if (!folder) folder = std::make_shared<MemoryFolder>();
        inner = std::make_shared<MemoryBackend>(folder);
      } else {
        inner = std::make_shared<LocalFolderBackend>(b.path, false);
      }
      auto scripted = std::make_shared<ScriptedBackend>(inner, [this](Op op, const std::string& path) {
        return plan ? plan(op, path) : Fault{};
      });
      scripted->timers = clock.timers();
      backends.push_back(scripted);
      return scripted;
    };
    return std::make_unique<LedgerController>(io.get_executor(), std::move(s));
  }

  template <typename T>
  T run(Task<T> task) {
    return test::runUntilDone(io, std::move(task));
  }
  // Runs the io_context until `done()`, for work the file threads answer.
  template <typename Done>
  void runUntil(Done done) {
    test::runUntil(io, done);
  }

  // A vault in memory holding `list`, remembered as the latest vault of the device.
  StoreBinding memVault(const std::string& name, std::vector<Transaction> list = {}) {
    StoreBinding b{"local", "/coffres/" + name, "", ""};
    StoreState s;
    s.transactions = std::move(list);
    s.meta.storeId = "store-" + name;
    run(VaultStore::create(make_backend(b), "other-device", s, "2024-01-01T00:00:00.000Z"));
    return b;
  }
  std::shared_ptr<StorageBackend> make_backend(const StoreBinding& b) {
    auto& folder = vaults[b.path];
    if (!folder) folder = std::make_shared<MemoryFolder>();
    return std::make_shared<MemoryBackend>(folder);
  }
  StoreState vaultState(const StoreBinding& b) { return run(VaultStore(make_backend(b), "reader").load()); }
  int writesTo(const std::string& path) {
    int n = 0;
    for (auto& b : backends)
      for (auto& [op, p] : b->calls) n += op == Op::Write && p == path;
    return n;
  }
  static std::vector<std::string> idsOf(const std::vector<Transaction>& list) {
    std::vector<std::string> out;
    for (auto& t : list) out.push_back(t.id);
    return out;
  }
};

NewTransaction courses(double montant = -20) { return {"2024-03-10", "Courses", montant, "Besoin", "Alimentation"}; }

// ---- start-up ------------------------------------------------------------------------

TEST_F(Controller, FirstStartWithoutVaultOffersTheChooser) {
  auto c = make();
  run(c->init());
  EXPECT_TRUE(c->ready());
  EXPECT_FALSE(c->bound());
  EXPECT_EQ(c->reopenError(), "aucun coffre récent enregistré");
  EXPECT_TRUE(DeviceCache(data.path()).load().has_value());  // the starting ledger is saved
}

TEST_F(Controller, LegacyLedgerSeedsTheFirstStartAndGetsTheStartTime) {
  {
    PreferenceStore prefs(data.path());
    prefs.set(kLegacyTransactionsKey, R"([{"id":"old","date":"2023-05-01","montant":-3}])");
  }
  auto c = make();
  run(c->init());
  ASSERT_EQ(c->transactions().size(), 1u);
  EXPECT_FALSE(c->transactions()[0].updatedAt.empty());
  EXPECT_EQ(c->config().target("Besoin"), 35);
}

// The fast path shows the cached ledger at once, then merges it with the vault.
TEST_F(Controller, FastPathMergesTheCachedLedgerWithTheVault) {
  StoreBinding b = memVault("A", {test::make({.id = "v1"})});
  RecentVaults(data.path()).rememberVault(b);
  {
    auto first = make();
    run(first->init());
    run(first->bind(b));
    first->add(courses());
    clock.advance(kWriteDelay);
  }
  vaults[b.path]->files.erase("cycles/2024-03.json");  // another device emptied the cycle
  auto c = make();
  plan = [](Op op, const std::string&) { return op == Op::Read ? Fault{.delay = 30ms} : Fault{}; };
  run(c->init());
  EXPECT_TRUE(c->bound());  // at once, before the vault answered
  EXPECT_TRUE(c->syncing());
  EXPECT_EQ(c->transactions().size(), 2u);
  clock.advance(1s);
  EXPECT_FALSE(c->syncing());
  EXPECT_TRUE(c->hasStore());
  EXPECT_EQ(c->reopenError(), "");
  EXPECT_EQ(vaultState(b).transactions.size(), 2u);  // the cached records went back
}

// Held back, the merge waits for its delay or reopenNow, and gives way to a vault opened meanwhile.
TEST_F(Controller, FastPathReopenHeldBackGivesWayToAVaultOpenedMeanwhile) {
  StoreBinding a = memVault("A", {test::make({.id = "a1"})});
  StoreBinding b = memVault("B", {test::make({.id = "b1"})});
  RecentVaults(data.path()).rememberVault(a);
  {
    auto first = make();
    run(first->init());
    run(first->bind(a));
  }
  reopenDelay = 500ms;
  auto c = make();
  run(c->init());
  EXPECT_TRUE(c->bound());
  clock.advance(400ms);
  EXPECT_FALSE(c->hasStore());  // not yet
  clock.advance(200ms);
  EXPECT_TRUE(c->hasStore());
  EXPECT_EQ(c->coffreName(), "A");

  auto early = make();  // asked for before the delay is over
  run(early->init());
  early->reopenNow();
  clock.poll();
  EXPECT_TRUE(early->hasStore());

  auto d = make();
  run(d->init());
  run(d->bind(b));
  clock.advance(1s);
  EXPECT_EQ(d->coffreName(), "B");
  EXPECT_EQ(idsOf(d->transactions()), std::vector<std::string>{"b1"});
}

TEST_F(Controller, FastPathKeepsTheCachedLedgerWhenTheVaultFails) {
  StoreBinding b = memVault("A", {test::make({.id = "v1"})});
  RecentVaults(data.path()).rememberVault(b);
  {
    auto first = make();
    run(first->init());
    run(first->bind(b));
  }
  // Marker gone: no store is bound, the cached ledger stays usable.
  std::string marker = vaults[b.path]->files[".fendix"];
  vaults[b.path]->files.erase(".fendix");
  auto c = make();
  run(c->init());
  clock.poll();
  EXPECT_TRUE(c->bound());
  EXPECT_FALSE(c->hasStore());
  EXPECT_EQ(c->reopenError(), "local: marqueur .fendix introuvable");
  EXPECT_FALSE(vaults[b.path]->files.count(".fendix"));  // nothing recreated

  // Unreadable vault after the marker check: the store stays bound to try again later.
  vaults[b.path]->files[".fendix"] = marker;
  plan = [](Op op, const std::string& p) {
    return op == Op::Read && p == "meta.json" ? Fault{.failBefore = "disque absent"} : Fault{};
  };
  auto d = make();
  run(d->init());
  clock.poll();
  EXPECT_TRUE(d->bound());
  EXPECT_TRUE(d->hasStore());
  EXPECT_EQ(d->reopenError(), "local: disque absent");
  EXPECT_EQ(log.back(), "Réouverture du coffre échouée. : disque absent");
}

TEST_F(Controller, SlowPathWaitsForTheVaultOrFallsBackToTheChooser) {
  StoreBinding a = memVault("A", {test::make({.id = "v1"}), test::make({.id = "v2"})});
  RecentVaults(data.path()).rememberVault(a);
  auto c = make();
  run(c->init());  // no cache key yet: slow path
  EXPECT_FALSE(c->reopening());
  EXPECT_TRUE(c->bound());
  EXPECT_EQ(idsOf(c->transactions()), (std::vector<std::string>{"v1", "v2"}));
  EXPECT_EQ(c->coffreName(), "A");

  StoreBinding gone{"local", "/coffres/vide", "", ""};
  RecentVaults(data.path()).rememberVault(gone);
  auto d = make();
  run(d->init());
  EXPECT_FALSE(d->bound());
  EXPECT_FALSE(d->hasStore());
  EXPECT_EQ(d->reopenError(), "local: marqueur .fendix introuvable");
}

// ---- mutations and the debounced write ---------------------------------------------

TEST_F(Controller, MutationsChangeTheStateAtOnce) {
  auto c = make();
  run(c->init());
  Transaction given = test::make({.id = "mine", .updatedAt = "1999-01-01T00:00:00.000Z"});
  c->add(given);
  c->add(courses());
  EXPECT_EQ(c->transactions()[0].cycle, "2024 mars");
  EXPECT_EQ(idsOf(c->transactions()), (std::vector<std::string>{"id-3", "id-2"}));  // id-1 is the device's
  EXPECT_NE(c->transactions()[1].updatedAt, "1999-01-01T00:00:00.000Z");

  c->remove("id-2");
  EXPECT_EQ(c->transactions().size(), 2u);
  EXPECT_EQ(c->visibleTransactions().size(), 1u);
  EXPECT_EQ(c->transactions()[1].deletedAt, c->transactions()[1].updatedAt);
  EXPECT_NE(c->exportJSON().find("\"deletedAt\""), std::string::npos);

  c->setCibles({{"Besoin", 50}});
  EXPECT_EQ(c->config().target("Besoin"), 50);
  EXPECT_EQ(c->config().target("Envie"), 0);
  EXPECT_GT(c->configUpdatedAt(), c->transactions()[1].updatedAt);
}

TEST_F(Controller, ABurstOfMutationsGivesOneWriteAfterTheLast) {
  StoreBinding b = memVault("A");
  auto c = make();
  run(c->init());
  run(c->bind(b));
  int before = writesTo("meta.json");
  c->add(courses(-1));
  clock.advance(200ms);
  c->add(courses(-2));
  clock.advance(200ms);
  c->remove("nobody");
  clock.advance(kWriteDelay - 1ms);
  EXPECT_EQ(writesTo("meta.json"), before);
  clock.advance(1ms);
  EXPECT_EQ(writesTo("meta.json"), before + 1);
  EXPECT_EQ(vaultState(b).transactions.size(), 2u);
}

TEST_F(Controller, UnboundWritesGoToTheDeviceCache) {
  auto c = make();
  run(c->init());
  c->add(courses());
  clock.advance(kWriteDelay);
  runUntil([&] { return !c->unsavedChanges(); });
  EXPECT_EQ(DeviceCache(data.path()).load()->transactions.size(), 1u);
}

// The app's last step writes what the armed write had not yet written, retries a write
// that failed, and does nothing when everything is written.
TEST_F(Controller, SaveBeforeExitWritesWhatIsNotWrittenYet) {
  StoreBinding b = memVault("sortie");
  auto c = make();
  run(c->init());
  run(c->bind(b));
  EXPECT_FALSE(c->unsavedChanges());
  int before = writesTo("meta.json");
  run(c->saveBeforeExit());
  EXPECT_EQ(writesTo("meta.json"), before);  // nothing to write

  c->add(courses());  // armed; the app ends at once
  EXPECT_TRUE(c->unsavedChanges());
  run(c->saveBeforeExit());
  EXPECT_FALSE(c->unsavedChanges());
  EXPECT_EQ(vaultState(b).transactions.size(), 1u);

  plan = [](Op op, const std::string&) { return op == Op::Write ? Fault{.failBefore = "disque plein"} : Fault{}; };
  c->add(courses(-5));
  clock.advance(kWriteDelay);  // the armed write fails and is reported
  EXPECT_TRUE(c->unsavedChanges());
  run(c->saveBeforeExit());  // fails again: reported, never thrown
  EXPECT_TRUE(c->unsavedChanges());
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("disque plein") != std::string::npos; }), 2);
  plan = {};
  run(c->saveBeforeExit());
  EXPECT_FALSE(c->unsavedChanges());
  EXPECT_EQ(vaultState(b).transactions.size(), 2u);
}

TEST_F(Controller, ImportReplacesTheLedgerOrChangesNothing) {
  auto c = make();
  run(c->init());
  c->add(courses());
  EXPECT_THROW(c->importJSON("[1]"), std::runtime_error);
  EXPECT_THROW(c->importJSON("{"), json::ParseError);
  EXPECT_EQ(c->transactions().size(), 1u);

  std::string exported = c->exportJSON();
  c->importJSON(R"({"version":"x","transactions":[{"id":"a"},{"id":"b","updatedAt":"2020-01-01T00:00:00.000Z"}]})");
  EXPECT_EQ(c->transactions()[0].updatedAt, c->configUpdatedAt());  // the import's one now
  EXPECT_EQ(c->transactions()[1].updatedAt, "2020-01-01T00:00:00.000Z");
  EXPECT_EQ(c->config().target("Épargne"), 35);
  c->importJSON(exported);
  EXPECT_EQ(c->exportJSON(), exported);
}

// A movement of the file without a text id, or sharing its id with another, must not
// vanish at the merge with the vault: the first gets an id of its own, the others are
// folded as the merge folds them (the latest effective time, at the first one's place).
TEST_F(Controller, ImportGivesIdsAndFoldsRepeatedOnesAsTheMergeWould) {
  StoreBinding b = memVault("v", {test::make(test::Tx{.id = "in-vault", .date = "2024-03-01"})});
  auto c = make();
  run(c->init());
  run(c->bind(b));
  ImportedMovements settled = c->importJSON(R"({"transactions":[
    {"description":"sans id","date":"2024-03-02"},
    {"id":"x","description":"x ancien","updatedAt":"2024-01-02T00:00:00.000Z"},
    {"id":7,"description":"id nombre","date":"2024-03-03"},
    {"id":"x","description":"x récent","updatedAt":"2024-01-03T00:00:00.000Z"},
    {"id":"y","description":"y premier","updatedAt":"2024-01-02T00:00:00.000Z"},
    {"id":"y","description":"y second","updatedAt":"2024-01-02T00:00:00.000Z"},
    {"id":"z","description":"z effacé","updatedAt":"2024-01-01T00:00:00.000Z","deletedAt":"2024-01-05T00:00:00.000Z"},
    {"id":"z","description":"z","updatedAt":"2024-01-04T00:00:00.000Z"}]})");
  EXPECT_EQ(settled.newIds, 2u);
  EXPECT_EQ(settled.duplicatesMerged, 3u);
  run(c->flush());

  auto descriptions = [](const std::vector<Transaction>& list) {
    std::vector<std::string> out;
    for (const Transaction& t : list) out.push_back(t.description);
    return out;
  };
  std::vector<std::string> expected{"sans id", "x récent", "id nombre", "y premier", "z effacé", "Mouvement"};
  EXPECT_EQ(descriptions(c->transactions()), expected);
  const std::vector<Transaction>& list = c->transactions();
  std::set<std::string> ids;
  for (const Transaction& t : list) {
    EXPECT_TRUE(t.has(Transaction::kId)) << t.description;
    ids.insert(t.id);
  }
  EXPECT_EQ(ids.size(), list.size());
  EXPECT_EQ(descriptions(vaultState(b).transactions), expected);

  // Elements that are no object are no movements: kept as they came, never counted.
  settled = c->importJSON(R"({"transactions":[1,1,{"id":"a"},{"id":"a"}]})");
  EXPECT_EQ(settled.newIds, 0u);
  EXPECT_EQ(settled.duplicatesMerged, 1u);
  EXPECT_EQ(c->transactions().size(), 3u);
}

// ---- binding and synchronisation ------------------------------------------------------

TEST_F(Controller, OpeningAnEmptyFolderAdoptsTheLedgerShown) {
  test::TempFolder folder;
  auto c = make();
  run(c->init());
  c->add(courses());
  dialog->answer = {folder.str()};
  run(c->openLocal());
  EXPECT_TRUE(c->bound());
  EXPECT_EQ(c->reopenError(), "");  // no longer "aucun coffre récent enregistré"
  EXPECT_EQ(c->transactions().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / ".fendix"));
  EXPECT_EQ(RecentVaults(data.path()).latestVault()->path, folder.str());
  int writes = writesTo("meta.json");
  EXPECT_EQ(writes, 1);  // written by the adoption; the bind's synchronisation wrote nothing

  // Another folder holding a vault: its ledger replaces the one shown, unmerged.
  test::TempFolder other;
  StoreState s;
  s.transactions = {test::make({.id = "theirs"})};
  run(VaultStore::create(std::make_shared<LocalFolderBackend>(other.str(), false), "dev", s, "2024-01-01T00:00:00.000Z"));
  dialog->answer = {other.str()};
  run(c->openLocal());
  EXPECT_EQ(idsOf(c->transactions()), (std::vector<std::string>{"theirs"}));

  dialog->answer = {};  // cancelled
  run(c->openLocal());
  EXPECT_EQ(c->coffreName(), other.path().filename().string());
}

// Over a local folder each synchronisation merges only what changed. After rounds of
// adds, corrections, deletions and undos, with another device writing the same cycle
// files meanwhile, the ledger holds what the vault holds (same ids, same stamps), and the
// next start reads the device copy back as the ledger shown.
TEST_F(Controller, RoundsOverALocalFolderKeepTheVaultAndTheDeviceCopyWhole) {
  test::TempFolder folder;
  ControllerSettings settings;
  settings.dataFolder = data.path();
  settings.now = [this] { return isoTimestamp(std::chrono::system_clock::time_point(1'710'064'800'000ms + ++tick * 1ms)); };
  settings.makeId = [this] { return "id-" + std::to_string(++ids); };
  settings.folderDialog = dialog;
  settings.makeTimer = clock.timers();
  auto c = std::make_unique<LedgerController>(io.get_executor(), std::move(settings));
  run(c->init());
  for (int i = 0; i < 30; ++i) c->add(NewTransaction{"2024-0" + std::to_string(1 + i % 4) + "-10", "Courses", -1.0 - i, "Besoin", "Alimentation"});
  dialog->answer = {folder.str()};
  run(c->openLocal());

  std::mt19937 rng(3);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto stateOf = [](const LedgerController& c) {
    StoreState s;
    s.transactions = c.transactions();
    s.config = c.config();
    s.configUpdatedAt = c.configUpdatedAt();
    s.importedHashes = c.importedHashes();
    s.reconcile = c.reconcileItems();
    return s;
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (std::size_t k = pick(5); k > 0; --k) {
      std::vector<Transaction> shown = c->visibleTransactions();
      std::string id = shown.empty() ? "" : shown[pick(shown.size())].id;
      switch (pick(4)) {
        case 0:
          c->add(courses(-2.0 - round));
          break;
        case 1:
          if (!id.empty()) {
            MovementEdit edit;
            edit.montant = -3.5 - round;
            c->update(id, edit);
          }
          break;
        case 2:
          if (!id.empty()) c->remove(id);
          break;
        default:
          if (c->canUndo()) c->undo();
          break;
      }
    }
    if (pick(3) == 0) {  // another device: a record corrected later, one added to its file
      VaultStore other(std::make_shared<LocalFolderBackend>(folder.str(), false), "other");
      StoreState theirs = run(other.load());
      Transaction& corrected = theirs.transactions[pick(theirs.transactions.size())];
      corrected.setMontant(corrected.montant - 100);
      corrected.setUpdatedAt("2030-01-01T00:00:00." + std::to_string(100 + round) + "Z");
      Transaction added = corrected;
      added.setId("other-" + std::to_string(round));
      theirs.transactions.push_back(added);
      run(other.write(theirs, "2030-01-01T00:00:00.000Z"));
    }
    run(c->syncNow());
    StoreState vault = run(VaultStore(std::make_shared<LocalFolderBackend>(folder.str(), false), "reader").load());
    ASSERT_TRUE(sameStoreState(stateOf(*c), vault));
  }

  LedgerSnapshot shown;
  shown.transactions = c->transactions();
  c.reset();  // waits for the device copy's saves
  std::optional<LedgerSnapshot> copy = DeviceCache(data.path()).load();
  ASSERT_TRUE(copy);
  LedgerSnapshot back;
  back.transactions = std::move(copy->transactions);
  EXPECT_EQ(serializeSnapshot(back), serializeSnapshot(shown));
}

TEST_F(Controller, AFailedBindChangesNothing) {
  StoreBinding b = memVault("A", {test::make({.id = "v1"})});
  auto c = make();
  run(c->init());
  c->add(courses());
  plan = [](Op op, const std::string&) { return op == Op::List ? Fault{.failBefore = "refusé"} : Fault{}; };
  EXPECT_THROW(run(c->bind(b)), std::runtime_error);
  EXPECT_FALSE(c->bound());
  EXPECT_EQ(c->transactions().size(), 1u);
  EXPECT_EQ(c->coffreName(), "");
}

// A change made while a synchronisation is in flight survives its result and reaches the vault.
TEST_F(Controller, AChangeMadeDuringASynchronisationIsNotLost) {
  StoreBinding b = memVault("A", {test::make({.id = "v1"})});
  auto c = make();
  run(c->init());
  run(c->bind(b));
  plan = [](Op op, const std::string&) { return op == Op::Read ? Fault{.delay = 60ms} : Fault{}; };
  c->add(courses(-1));
  clock.advance(kWriteDelay);
  ASSERT_GT(clock.waiting(), 0u);  // the timer's synchronisation is now waiting on the vault
  c->add(courses(-2));
  plan = nullptr;
  clock.advance(1s);
  EXPECT_EQ(c->visibleTransactions().size(), 3u);
  EXPECT_EQ(vaultState(b).transactions.size(), 3u);
}

TEST_F(Controller, SwitchingVaultDropsThePendingWriteButKeepsTheChange) {
  StoreBinding b = memVault("A");
  auto c = make();
  run(c->init());
  run(c->bind(b));
  c->add(courses());
  clock.advance(10ms);
  c->switchStore();
  clock.advance(kWriteDelay);
  EXPECT_FALSE(c->bound());
  EXPECT_EQ(c->coffreName(), "");
  EXPECT_EQ(vaultState(b).transactions.size(), 0u);
  EXPECT_EQ(c->transactions().size(), 1u);
}

TEST_F(Controller, RefreshReportsTimeoutsAndFailuresAndNeverOverlaps) {
  StoreBinding b = memVault("A", {test::make({.id = "v1"})});
  auto c = make();
  run(c->init());
  run(c->bind(b));

  run(c->refresh());
  EXPECT_EQ(c->reopenError(), "");

  // A vault slower than the limit: "sync timeout", then the late result is applied anyway.
  vaults[b.path]->files["cycles/2024-03.json"] = R"([{"id":"late","updatedAt":"2030-01-01T00:00:00.000Z"}])";
  plan = [](Op op, const std::string&) { return op == Op::Read ? Fault{.delay = kRefreshLimit + 5s} : Fault{}; };
  auto first = boost::asio::co_spawn(io, c->refresh(), boost::asio::use_future);
  clock.poll();
  EXPECT_TRUE(c->syncing());
  run(c->refresh());  // overlapping: returns at once
  EXPECT_TRUE(c->syncing());
  clock.advance(kRefreshLimit - 1ms);
  EXPECT_TRUE(c->syncing());
  clock.advance(1ms);
  first.get();
  EXPECT_EQ(c->reopenError(), "sync timeout");
  EXPECT_FALSE(c->syncing());
  clock.advance(5min);
  EXPECT_EQ(idsOf(c->transactions()), (std::vector<std::string>{"v1", "late"}));
  EXPECT_EQ(c->reopenError(), "sync timeout");

  plan = [](Op op, const std::string&) { return op == Op::List ? Fault{.failBefore = "hors ligne"} : Fault{}; };
  run(c->refresh());
  EXPECT_EQ(c->reopenError(), "hors ligne");
  EXPECT_EQ(log.back(), "Rafraîchissement échoué : hors ligne");
  plan = nullptr;
  run(c->refresh());
  EXPECT_EQ(c->reopenError(), "");
}

TEST_F(Controller, AFailedScheduledSynchronisationIsLoggedAndRetriedWithTheNextWrite) {
  StoreBinding b = memVault("A");
  auto c = make();
  run(c->init());
  run(c->bind(b));
  plan = [](Op op, const std::string&) { return op == Op::List ? Fault{.failBefore = "hors ligne"} : Fault{}; };
  c->add(courses(-1));
  clock.advance(kWriteDelay);
  EXPECT_EQ(log.back(), "Synchronisation échouée : hors ligne");
  plan = nullptr;
  c->add(courses(-2));
  clock.advance(kWriteDelay);
  EXPECT_EQ(vaultState(b).transactions.size(), 2u);
}

// ---- a vault write that fails -----------------------------------------------------------

// The banner shows the failure, and the write is tried again, longer after each failure
// and never more than a minute apart, until it gets through; then the banner clears and
// nothing more is written.
TEST_F(Controller, AFailedVaultWriteIsShownAndRetriedUntilItGetsThrough) {
  StoreBinding b = memVault("A");
  auto c = make();
  run(c->init());
  run(c->bind(b));
  plan = [](Op op, const std::string&) { return op == Op::Write ? Fault{.failBefore = "Too many open files"} : Fault{}; };
  auto failures = [&] { return std::count(log.begin(), log.end(), "Synchronisation échouée : Too many open files"); };
  c->add(courses());
  clock.advance(kWriteDelay);
  EXPECT_EQ(c->reopenError(), "Too many open files");
  long failed = 1;
  ASSERT_EQ(failures(), failed);
  for (std::chrono::milliseconds delay : {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s}) {
    clock.advance(delay - 1ms);
    EXPECT_EQ(failures(), failed) << "retried before " << delay.count() << " ms";
    clock.advance(1ms);
    EXPECT_EQ(failures(), ++failed) << "not retried after " << delay.count() << " ms";
  }
  EXPECT_TRUE(c->unsavedChanges());

  plan = nullptr;
  clock.advance(60s);
  EXPECT_EQ(c->reopenError(), "");
  EXPECT_FALSE(c->unsavedChanges());
  EXPECT_EQ(vaultState(b).transactions.size(), 1u);
  int written = writesTo("meta.json");
  clock.advance(1h);
  EXPECT_EQ(writesTo("meta.json"), written);
  EXPECT_EQ(clock.waiting(), 0u);
}

// While the vault refuses the write, the change waits in the device copy: an app that
// ends then brings it to the vault at its next start.
TEST_F(Controller, AChangeTheVaultRefusedReachesItAfterARestart) {
  StoreBinding b = memVault("A");
  RecentVaults(data.path()).rememberVault(b);
  auto c = make();
  run(c->init());
  run(c->bind(b));
  plan = [](Op op, const std::string&) { return op == Op::Write ? Fault{.failBefore = "Too many open files"} : Fault{}; };
  c->add(courses());
  clock.advance(kWriteDelay);
  c.reset();  // the device copy's save is finished once the controller is gone

  plan = nullptr;
  auto d = make();
  run(d->init());
  clock.poll();
  EXPECT_EQ(d->reopenError(), "");
  EXPECT_EQ(vaultState(b).transactions.size(), 1u);
}

// ---- statement check -------------------------------------------------------------------

StatementLine line(std::string date, double montant, std::string libelle, std::string hash) {
  return {std::move(date), montant, std::move(libelle), std::move(hash)};
}

TEST_F(Controller, FindingsAndTheirResolutions) {
  auto c = make();
  run(c->init());
  c->replaceAll({test::make({.id = "t-exact", .date = "2024-03-05", .montant = -42, .updatedAt = "2024-01-01T00:00:00.000Z"}),
                 test::make({.id = "t-near", .date = "2024-03-06", .montant = -40, .updatedAt = "2024-01-01T00:00:00.000Z"}),
                 test::make({.id = "t-alone", .date = "2024-03-20", .montant = -7, .updatedAt = "2024-01-01T00:00:00.000Z"}),
                 test::make({.id = "t-keep", .date = "2024-03-21", .montant = -8, .updatedAt = "2024-01-01T00:00:00.000Z"}),
                 test::make({.id = "t-link", .date = "2024-03-22", .montant = -9, .panier = "Envie", .description = "Boulangerie", .updatedAt = "2024-01-01T00:00:00.000Z"})});
  std::vector<StatementLine> lines = {line("2024-03-05", -42, "EXACT", "h1"), line("2024-03-06", -45, "PRES", "h2"),
                                      line("2024-03-12", -3, "", "h3"), line("2024-03-25", -9.5, "LIEN", "h4")};
  c->startReconcile(lines, {"2024-03-01", "2024-03-31"});
  std::vector<std::string> pending;
  for (auto& i : c->pendingReconcile()) pending.push_back(i.id);
  EXPECT_EQ(pending, (std::vector<std::string>{"m:h2:t-near", "s:h3", "s:h4", "b:t-alone", "b:t-keep", "b:t-link"}));

  c->resolveAmountFromBank("m:h2:t-near");
  c->resolveCreate("s:h3");
  c->resolveDeleteTx("b:t-alone");
  c->resolveKeepTx("b:t-keep");
  c->linkPair("s:h4", "b:t-link");
  c->resolveAmountFromBank("m:h4:t-link");
  c->resolveCreate("nothing");  // unknown: nothing at all
  EXPECT_TRUE(c->pendingReconcile().empty());

  auto find = [&](const std::string& id) {
    for (auto& t : c->transactions())
      if (t.id == id) return t;
    return Transaction{};
  };
  EXPECT_EQ(find("t-near").montant, -45);
  EXPECT_TRUE(find("t-near").reconciled);
  EXPECT_TRUE(find("t-alone").has(Transaction::kDeletedAt));
  EXPECT_TRUE(find("t-keep").reconciled);
  EXPECT_EQ(find("t-keep").montant, -8);
  EXPECT_EQ(find("t-link").montant, -9.5);
  const Transaction& created = c->transactions().front();
  EXPECT_EQ(created.description, "Sans libellé");
  EXPECT_EQ(created.panier, "Non catégorisé");
  EXPECT_TRUE(created.reconciled);

  // Checking the same statement again brings no pending finding back.
  c->startReconcile(lines, {"2024-03-01", "2024-03-31"});
  EXPECT_TRUE(c->pendingReconcile().empty());
}

// ---- a device copy that cannot be read, a vault folder that is gone --------------------

// Another program's hold on the device database, from a connection of its own: a write
// under the exclusive locking mode keeps every other connection out, readers too.
class DatabaseHold {
 public:
  explicit DatabaseHold(const std::filesystem::path& folder) {
    std::string file = (folder / (std::string(DeviceDatabase::kName) + ".sqlite3")).string();
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE hold (x);", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~DatabaseHold() { release(); }
  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

class DeviceCopyStart : public Controller {
 protected:
  // SQLite's own wait for a held database, short for the tests that hold one (the test's
  // reads of the copy may otherwise meet the controller's saves).
  static void shortBusyWait() { setDeviceBusyTimeout(10ms); }
  void TearDown() override { setDeviceBusyTimeout(5000ms); }

  // A device copy holding `local-only`, a movement the vault never got (it was
  // unreachable), beside the vault's own; the vault is the device's latest.
  StoreBinding copyWithALocalOnlyMovement() {
    StoreBinding b = memVault("A", {test::make({.id = "v1"})});
    RecentVaults(data.path()).rememberVault(b);
    auto first = make();
    run(first->init());
    plan = [](Op op, const std::string&) { return op == Op::Write ? Fault{.failBefore = "hors ligne"} : Fault{};  };
    first->add(courses());
    clock.advance(kWriteDelay);
    runUntil([&] { return DeviceCache(data.path()).load()->transactions.size() == 2; });
    first.reset();
    plan = nullptr;
    return b;
  }

  // Damages one movement row of the device database in place.
  void damageARow() {
    sqlite3* db = nullptr;
    std::string file = (data.path() / (std::string(DeviceDatabase::kName) + ".sqlite3")).string();
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE \"app/rows\" SET value = '{\"id\": ' WHERE seq = (SELECT MIN(seq) FROM \"app/rows\")",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }

  std::vector<std::filesystem::path> setAside() {
    std::vector<std::filesystem::path> found;
    for (auto& e : std::filesystem::directory_iterator(data.path()))
      if (e.path().filename().string().find(".illisible-") != std::string::npos &&
          e.path().extension() == ".sqlite3")
        found.push_back(e.path());
    return found;
  }

  // Starts `c` as the app does, its waits on the test's clock.
  std::future<void> start(LedgerController& c) {
    return boost::asio::co_spawn(io, c.init(), boost::asio::use_future);
  }
};

TEST_F(DeviceCopyStart, ADamagedCopyIsSetAsideAndTheVaultReadAgain) {
  StoreBinding b = copyWithALocalOnlyMovement();
  damageARow();
  auto c = make();
  run(c->init());
  std::vector<std::filesystem::path> aside = setAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(c->deviceCopyNotice(), "La copie locale de vos données était illisible ; elle a été mise de côté (" +
                                       aside[0].string() + ") et vos données sont relues depuis le coffre.");
  EXPECT_TRUE(c->bound());
  EXPECT_EQ(idsOf(c->transactions()), std::vector<std::string>{"v1"});
  // The damaged copy is kept as it was: its damaged row is still there.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(aside[0].c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"app/rows\"", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 2);
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(RecentVaults(data.path()).latestVault(), b);  // the new copy knows the vault
}

TEST_F(DeviceCopyStart, ADamagedCopyWithoutAVaultIsSetAsideAndNothingIsSavedInItsPlace) {
  {
    auto first = make();
    run(first->init());
    first->add(courses());
    clock.advance(kWriteDelay);
    runUntil([&] { return !first->unsavedChanges(); });
  }
  damageARow();
  auto c = make();
  run(c->init());
  ASSERT_EQ(setAside().size(), 1u);
  EXPECT_FALSE(c->bound());
  EXPECT_EQ(c->deviceCopyNotice(), "La copie locale de vos données était illisible ; elle a été mise de côté (" +
                                       setAside()[0].string() + "). Ouvrez votre coffre ou importez un export JSON.");
  EXPECT_FALSE(DeviceCache(data.path()).load().has_value());
  EXPECT_EQ(c->reopenError(), "aucun coffre récent enregistré");
}

// A database another program holds past SQLite's own wait is read again a little later.
TEST_F(DeviceCopyStart, ABusyCopyIsReadAgainAndNeverSavedOver) {
  copyWithALocalOnlyMovement();
  shortBusyWait();
  {
    DatabaseHold hold(data.path());
    auto c = make();
    std::future<void> started = start(*c);
    runUntil([&] { return clock.waiting() > 0; });  // the first read failed: a pause
    hold.release();
    clock.advance(2s);
    runUntil([&] { return started.wait_for(0s) == std::future_status::ready; });
    started.get();
    EXPECT_EQ(c->deviceCopyNotice(), "");
    EXPECT_EQ(c->transactions().size(), 2u);  // the movement only the copy held is there
  }
  // Held all along: the start gives up, says so, and writes nothing over the copy.
  DatabaseHold hold(data.path());
  auto c = make();
  std::future<void> started = start(*c);
  for (int pause = 0; pause < 3; ++pause) {
    runUntil([&] { return clock.waiting() > 0; });
    clock.advance(2s);
  }
  runUntil([&] { return started.wait_for(0s) == std::future_status::ready; });
  started.get();
  EXPECT_NE(c->deviceCopyNotice().find("La copie locale de vos données est illisible (Base locale"), std::string::npos)
      << c->deviceCopyNotice();
  EXPECT_FALSE(c->bound());
  hold.release();
  EXPECT_EQ(DeviceCache(data.path()).load()->transactions.size(), 2u);
  EXPECT_EQ(RecentVaults(data.path()).listRecentVaults().size(), 1u);
}

// Without a vault, a failed save of the device copy is shown as a failed vault write is,
// and tried again until it gets through.
TEST_F(DeviceCopyStart, AFailedUnboundSaveIsShownAndRetried) {
  auto c = make();
  run(c->init());
  shortBusyWait();
  DatabaseHold hold(data.path());
  c->add(courses());
  clock.advance(kWriteDelay);
  runUntil([&] { return !c->reopenError().empty() && c->reopenError() != "aucun coffre récent enregistré"; });
  EXPECT_EQ(c->reopenError(), "Sauvegarde locale échouée : Base locale : base occupée par un autre programme");
  hold.release();
  clock.advance(1s);
  runUntil([&] { return !c->unsavedChanges(); });
  EXPECT_EQ(c->reopenError(), "");
  EXPECT_EQ(DeviceCache(data.path()).load()->transactions.size(), 1u);
}

// A vault folder moved away while the app runs: the next synchronisation stops, writes
// nothing at the old path, and the change waits in the device copy.
TEST_F(Controller, AVaultFolderMovedAwayIsNotMadeAgainAtItsOldPath) {
  test::TempFolder parent;
  std::filesystem::path folder = parent.path() / "coffre", moved = parent.path() / "ailleurs";
  dialog->answer = {folder.string()};
  std::filesystem::create_directories(folder);
  auto c = make();
  run(c->init());
  run(c->openLocal());
  std::filesystem::rename(folder, moved);
  c->add(courses());
  clock.advance(kWriteDelay);
  runUntil([&] { return !c->reopenError().empty(); });
  EXPECT_EQ(c->reopenError(), "Dossier du coffre introuvable : " + folder.string());
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(c->unsavedChanges());
  runUntil([&] { return DeviceCache(data.path()).load()->transactions.size() == 1; });

  // Binding a path that holds no vault creates none there either.
  std::filesystem::path nowhere = parent.path() / "nulle-part";
  try {
    run(c->bind(StoreBinding{"local", nowhere.string(), "", ""}));
    ADD_FAILURE() << "bound a folder that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "Dossier du coffre introuvable : " + nowhere.string());
  }
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

}  // namespace
}  // namespace fendix
