/*
 * Checks how a vault is created, loaded, written and synchronised, by looking at both the files
 * left behind and the backend calls that were made. The store's operations are asynchronous, and
 * runToEnd drives each to its result or its exception. A ScriptedBackend wraps the real one,
 * records the calls, and lets a plan delay or fail chosen ones; the outcome is then usually read
 * through a fresh store on the plain backend. The main rules held here are the order of writes,
 * and that a synchronisation which cannot read the vault leaves it untouched.
 */
#include <gtest/gtest.h>

#include "tests/support/make_transaction.h"
#include "tests/support/memory_backend.h"
#include "vault/run_to_end.h"
#include "tests/support/temp_folder.h"
#include "vault/local_folder_backend.h"
#include "vault/vault_store.h"

namespace fendix {
namespace {

using test::Fault;
using test::make;
using test::Op;
using test::ScriptedBackend;
using test::Tx;

// The same tests over a real temporary folder and over the in-memory folder.
class VaultStoreTest : public testing::TestWithParam<bool> {
 protected:
  bool local() const { return GetParam(); }

  // Every call gives a new backend object over the same folder, so two calls stand for two devices
  // or two runs. Whatever must last between them lives in folder_ or memory_.
  std::shared_ptr<StorageBackend> backend() {
    if (local()) return std::make_shared<LocalFolderBackend>(folder_.str(), false);
    return std::make_shared<test::MemoryBackend>(memory_);
  }
  // The plan is asked with the operation and its path, and answers with the fault to play. An
  // empty plan lets everything through and the wrapper just records.
  std::shared_ptr<ScriptedBackend> scripted(ScriptedBackend::Plan plan = {}) {
    return std::make_shared<ScriptedBackend>(backend(), std::move(plan));
  }
  // Goes through a plain backend, so preparing files leaves no trace in a scripted backend's
  // calls.
  void put(const std::string& path, const std::string& text) { runToEnd(backend()->write(path, text)); }
  // Writes a file as another writer would, from inside an operation of the store's own.
  void plant(const std::string& path, const std::string& text) {
    // Writes to the folder directly because a plan runs while runToEnd is already driving an
    // operation; put would start a second one inside it.
    if (local())
      test::writeText(folder_.path() / path, text);
    else
      memory_->files[path] = text;
  }
  std::optional<std::string> get(const std::string& path) { return runToEnd(backend()->read(path)); }
  std::vector<std::string> cycleNames() {
    std::vector<std::string> names = runToEnd(backend()->list("cycles"));
    // The listing order belongs to the backend, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The last device and last write time are left empty, so a stamp found later can only come from
  // the store.
  static StoreState state(std::initializer_list<Transaction> records) {
    StoreState s;
    s.transactions = records;
    s.meta = StoreMeta{"store-1", "T0", "", "", {}};
    s.configUpdatedAt = "2024-01-01T00:00:00.000Z";
    return s;
  }

  test::TempFolder folder_;
  // Shared by pointer so that every MemoryBackend made by backend() sees the same files. The
  // fixture is built anew for each test, so nothing carries over between tests.
  std::shared_ptr<test::MemoryFolder> memory_ = std::make_shared<test::MemoryFolder>();
};

INSTANTIATE_TEST_SUITE_P(Backends, VaultStoreTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "LocalFolder" : "Memory"; });

// The fixed date puts each of these records in 2024-03.json, and those of avril in 2024-04.json,
// which lets tests predict the files touched.
Transaction mars(const std::string& id, const std::string& at = "2024-03-10T10:00:00.000Z") {
  return make(Tx{.id = id, .date = "2024-03-05", .updatedAt = at});
}
Transaction avril(const std::string& id) { return make(Tx{.id = id, .date = "2024-04-05"}); }

TEST_P(VaultStoreTest, CreateThenLoadGivesTheStateWithThisDeviceAsWriter) {
  StoreState initial = state({mars("a"), avril("b")});
  StoreState created = runToEnd(VaultStore::create(backend(), "dev-1", initial, "2024-05-01T00:00:00.000Z"));
  EXPECT_EQ(created.meta.lastDevice, "");  // the state given back is the one given
  // Loading as dev-2 must still show dev-1: the writer's stamp is set by writing, not by reading.
  StoreState loaded = runToEnd(VaultStore(backend(), "dev-2").load());
  EXPECT_EQ(loaded.meta.storeId, "store-1");
  EXPECT_EQ(loaded.meta.lastDevice, "dev-1");
  EXPECT_EQ(loaded.meta.lastWriteAt, "2024-05-01T00:00:00.000Z");
  EXPECT_EQ(loaded.transactions.size(), 2u);
  EXPECT_EQ(loaded.configUpdatedAt, "2024-01-01T00:00:00.000Z");
  EXPECT_EQ(cycleNames(), (std::vector<std::string>{"2024-03.json", "2024-04.json"}));
}

TEST_P(VaultStoreTest, ReadAllReadsConcurrentlyAndLeavesOutMissingFiles) {
  put(".fendix", "1");
  put("reconcile.json", "");  // an empty file is kept
  // Forty files are well above the limit of 16 reads at once, so a missing limit would show in
  // maxInFlight.
  for (int i = 0; i < 40; ++i) put("cycles/c" + std::to_string(i) + ".json", "[]");
  put("cycles/sub/deep.json", "[]");  // sub-folders are not listed
  // Making each read yield three times keeps it open long enough for others to start. Without
  // that, reads could finish one by one and maxInFlight would prove nothing.
  auto b = scripted([](Op op, const std::string&) { return Fault{.yields = op == Op::Read ? 3 : 0}; });
  VaultFiles files = runToEnd(VaultStore(b, "dev").readAll());
  EXPECT_GT(b->maxInFlight, 1);
  EXPECT_LE(b->maxInFlight, 16);
  // The marker, the findings and 40 cycle files make 42. The absent meta, configuration and hashes
  // files leave no entry, which is how decoding can tell them from present ones.
  ASSERT_EQ(files.size(), 42u);
  // The result follows the fixed file order, not the order in which the reads happened to end.
  EXPECT_EQ(files.entries()[0].first, ".fendix");
  EXPECT_EQ(files.entries()[1].first, "reconcile.json");
  EXPECT_TRUE(isCycleFilePath(files.entries()[2].first));
  EXPECT_FALSE(files.find("cycles/sub/deep.json"));
}

TEST_P(VaultStoreTest, ReadAllFailsWithTheFirstFailedReadAfterAllEnded) {
  runToEnd(VaultStore::create(backend(), "dev", state({mars("a"), avril("b")}), "T1"));
  auto b = scripted([](Op op, const std::string& path) {
    // The yields leave other reads in flight when the April file fails.
    Fault f{.yields = 2};
    if (op == Op::Read && path == "cycles/2024-04.json") f.failBefore = "disque illisible";
    return f;
  });
  try {
    runToEnd(VaultStore(b, "dev").load());
    FAIL() << "load succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disque illisible");
  }
  // The error comes out only once each started read has ended, so none goes on running after the
  // caller has left.
  EXPECT_EQ(b->inFlight, 0);
}

TEST(VaultStore, ReadAllTakesTheSweepWhenTheBackendOffersOne) {
  auto folder = std::make_shared<test::MemoryFolder>();
  folder->files = {{".fendix", "1"}, {"cycles/2024-03.json", "[]"}, {"other/x.json", "[]"}};
  // The second argument makes the memory backend offer the sweep, which replaces the listings and
  // single reads with one call. Files outside the vault's layout, here other/x.json, are still
  // left out of the result.
  auto b = std::make_shared<ScriptedBackend>(std::make_shared<test::MemoryBackend>(folder, true));
  VaultFiles files = runToEnd(VaultStore(b, "dev").readAll());
  ASSERT_EQ(b->calls.size(), 1u);
  EXPECT_EQ(b->calls[0].first, Op::ReadAllFlat);
  EXPECT_EQ(files.size(), 2u);
}

TEST_P(VaultStoreTest, LoadWithoutMarkerRewritesEveryFileMarkerLast) {
  put("meta.json", R"({"storeId":"old"})");
  put("cycles/2024-03.json", R"([{"id":"a","cycle":"2024 mars","updatedAt":"T1"}])");
  auto b = scripted();
  StoreState s = runToEnd(VaultStore(b, "dev").load());
  EXPECT_EQ(s.meta.storeId, "old");
  EXPECT_EQ(s.transactions.size(), 1u);
  std::vector<std::string> writes;
  for (const auto& [op, path] : b->calls)
    if (op == Op::Write) writes.push_back(path);
  // The marker comes last because it says the migration is complete. If a write stops halfway, the
  // folder still has no marker and the next load starts the migration again.
  EXPECT_EQ(writes, (std::vector<std::string>{"meta.json", "cycles/2024-03.json", ".fendix"}));
  EXPECT_EQ(get(".fendix"), "1");
  // Migration copies the texts it read instead of encoding the decoded state, so the compact form
  // survives.
  EXPECT_EQ(get("meta.json"), R"({"storeId":"old"})");  // written back as it was

  // The marker now exists, so a second load has nothing to migrate and must not write.
  b->calls.clear();
  runToEnd(VaultStore(b, "dev").load());
  for (const auto& [op, path] : b->calls) EXPECT_NE(op, Op::Write) << path;
}

TEST_P(VaultStoreTest, WriteRewritesEveryFileThenRemovesStaleCycleFiles) {
  put(".fendix", "2");
  put("cycles/2024-3.json", R"([{"id":"old","cycle":"2024 mars","updatedAt":"T1"}])");  // a name the encoding never makes
  put("cycles/notes.txt", "x");
  auto b = scripted();
  VaultStore store(b, "dev");
  StoreState s = runToEnd(store.load());
  ASSERT_EQ(s.transactions.size(), 1u);
  runToEnd(store.write(s, "T5"));
  // Takes the last nine calls; the first of them is left out of the comparison below, which leaves
  // the six writes and two removals.
  std::vector<std::pair<Op, std::string>> after(b->calls.end() - 9, b->calls.end());
  std::vector<std::pair<Op, std::string>> expected{
      {Op::Write, ".fendix"},          {Op::Write, "meta.json"},      {Op::Write, "config.json"},
      {Op::Write, "imported-hashes.json"}, {Op::Write, "reconcile.json"}, {Op::Write, "cycles/2024-03.json"},
      {Op::Remove, "cycles/2024-3.json"}, {Op::Remove, "cycles/notes.txt"}};
  // Removals may follow the listing order of the backend, so only those two are sorted. The order
  // of the writes stays under test.
  std::sort(after.end() - 2, after.end());
  // Removing comes after all the writes. The record "old" moves from 2024-3.json to 2024-03.json,
  // so a stop in between leaves it in two files instead of in none.
  EXPECT_EQ(std::vector(after.begin() + 1, after.end()), expected);
  EXPECT_EQ(cycleNames(), std::vector<std::string>{"2024-03.json"});
  EXPECT_EQ(get(".fendix"), "1");  // a marker of 2 is written back as 1
  StoreState back = runToEnd(store.load());
  ASSERT_EQ(back.transactions.size(), 1u);
  EXPECT_EQ(back.transactions[0].id, "old");
  EXPECT_EQ(back.meta.lastDevice, "dev");
}

TEST_P(VaultStoreTest, WriteStopsAtTheFirstFailureAndTheNextOneRestoresAWholeVault) {
  runToEnd(VaultStore::create(backend(), "dev", state({mars("a")}), "T1"));
  auto b = scripted([](Op op, const std::string& path) {
    // The hashes file is the fourth written, after the marker, the meta and the configuration and
    // before any cycle file. The failure therefore leaves the new configuration beside the old
    // records.
    return op == Op::Write && path == "imported-hashes.json" ? Fault{.failBefore = "plus de place"} : Fault{};
  });
  VaultStore store(b, "dev");
  StoreState next = state({mars("a"), avril("b")});
  next.configUpdatedAt = "2024-06-01T00:00:00.000Z";
  EXPECT_THROW(runToEnd(store.write(next, "T2")), std::runtime_error);
  StoreState half = runToEnd(VaultStore(backend(), "dev").load());
  EXPECT_EQ(half.configUpdatedAt, "2024-06-01T00:00:00.000Z");  // written before the failure
  EXPECT_EQ(half.transactions.size(), 1u);                      // not reached
  // The same store is used again after its failure. It must keep nothing from the broken attempt
  // that would make it skip a file.
  b->plan = {};
  runToEnd(store.write(next, "T3"));
  EXPECT_EQ(runToEnd(VaultStore(backend(), "dev").load()).transactions.size(), 2u);
}

TEST_P(VaultStoreTest, SyncWritesOnlyWhenTheMergedStateDiffers) {
  runToEnd(VaultStore::create(backend(), "dev-1", state({mars("a")}), "T1"));
  auto b = scripted();
  VaultStore store(b, "dev-2");

  StoreState local = runToEnd(store.load());
  // Cleared so that the checks below see the synchronisation's calls and not those of the load
  // before it.
  b->calls.clear();
  StoreState merged = runToEnd(syncStore(store, local, "T2"));
  for (const auto& [op, path] : b->calls) EXPECT_NE(op, Op::Write) << path;
  EXPECT_EQ(merged.meta.lastWriteAt, "T1");  // nothing written, last writer unchanged

  // Put at the front to show that the merged list keeps the local order, since by file order April
  // would come after March.
  local.transactions.insert(local.transactions.begin(), avril("b"));
  b->calls.clear();
  merged = runToEnd(syncStore(store, local, "T3"));
  // Unlike write, which rewrites every file, a synchronisation writes just the files whose text
  // changes. The meta is among them because it carries the new writer and time.
  std::vector<std::string> written;
  for (const auto& [op, path] : b->calls)
    if (op == Op::Write) written.push_back(path);
  // The untouched March file, the marker, the targets and the keys stay as they are.
  EXPECT_EQ(written, (std::vector<std::string>{"meta.json", "cycles/2024-04.json"}));
  ASSERT_EQ(merged.transactions.size(), 2u);
  EXPECT_EQ(merged.transactions[0].id, "b");
  StoreState vault = runToEnd(VaultStore(backend(), "x").load());
  EXPECT_EQ(vault.transactions.size(), 2u);
  EXPECT_EQ(vault.meta.lastDevice, "dev-2");
  EXPECT_EQ(vault.meta.lastWriteAt, "T3");
  EXPECT_EQ(merged.meta.lastDevice, "dev-1");  // the caller's meta is not stamped
}

// Another writer creates a cycle file after this synchronisation has read the vault:
// the file is not this writer's to remove, whatever its own state holds.
TEST_P(VaultStoreTest, SyncRemovesOnlyStaleFilesItRead) {
  put("cycles/2024-3.json", R"([{"id":"old","cycle":"2024 mars","updatedAt":"T1"}])");  // stale: read, then removed
  put(".fendix", "1");
  bool planted = false;
  int lists = 0;
  auto b = scripted([&](Op op, const std::string&) {
    // The first listing belongs to the load. A second listing, a write or a removal means the
    // reading is over, so a file that appears now is one the store has never read, even if a later
    // listing shows it.
    bool readsDone = op == Op::Write || op == Op::Remove || (op == Op::List && ++lists > 1);
    if (readsDone && !planted) {
      plant("cycles/2024-05.json", R"([{"id":"theirs","cycle":"2024 mai","updatedAt":"T2"}])");
      planted = true;
    }
    return Fault{};
  });
  // The temporary store lives until the end of the full expression, and runToEnd finishes inside
  // it, so the operation never outlasts the store.
  runToEnd(syncStore(VaultStore(b, "dev"), state({avril("mine")}), "T3"));
  ASSERT_TRUE(planted);
  // The record from 2024-3.json is now in 2024-03.json, the local one made 2024-04.json, and the
  // planted 2024-05.json is still there. Only the stale file that was read is gone.
  EXPECT_EQ(cycleNames(), (std::vector<std::string>{"2024-03.json", "2024-04.json", "2024-05.json"}));
  EXPECT_EQ(runToEnd(VaultStore(backend(), "dev").load()).transactions.size(), 3u);
}

TEST_P(VaultStoreTest, SyncThatCannotLoadWritesNothing) {
  runToEnd(VaultStore::create(backend(), "dev", state({mars("a")}), "T1"));
  auto b = scripted([](Op op, const std::string& path) {
    // A read that fails is not the same as a missing file. Falling back to defaults here would let
    // the synchronisation write over a configuration that is merely out of reach.
    return op == Op::Read && path == "config.json" ? Fault{.failBefore = "hors ligne"} : Fault{};
  });
  EXPECT_THROW(runToEnd(syncStore(VaultStore(b, "dev"), state({avril("z")}), "T2")), std::runtime_error);
  for (const auto& [op, path] : b->calls) EXPECT_NE(op, Op::Write) << path;
}

// A cycle file that is JSON but no list of movements stops the synchronisation before
// anything is written over it, as a file that is no JSON does.
TEST_P(VaultStoreTest, SyncOverACycleFileThatIsNoListWritesNothing) {
  runToEnd(VaultStore::create(backend(), "dev", state({mars("a")}), "T1"));
  // Each text is valid JSON, so the parser alone would accept it. Taken as an empty list, the file
  // could be rewritten or removed, and whatever it held would be lost.
  for (const char* text : {"{}", "null", "1"}) {
    put("cycles/2024-03.json", text);
    auto b = scripted();
    EXPECT_THROW(runToEnd(syncStore(VaultStore(b, "dev"), state({avril("z")}), "T2")), json::ParseError) << text;
    for (const auto& [op, path] : b->calls) EXPECT_TRUE(op != Op::Write && op != Op::Remove) << path;
    EXPECT_EQ(get("cycles/2024-03.json"), text);
  }
}

// A file that cannot be decoded is named in the error, as `check` names it.
TEST_P(VaultStoreTest, AnUndecodableFileIsNamedInTheError) {
  runToEnd(VaultStore::create(backend(), "dev", state({mars("a")}), "T1"));
  for (auto [path, text] : std::vector<std::pair<std::string, std::string>>{{"cycles/2024-03.json", "n'importe quoi"},
                                                                            {"config.json", "{\"cibles\":"}}) {
    // The good text is kept and put back after each case, so the next one starts with a single
    // damaged file again.
    std::string before = *get(path);
    put(path, text);
    // The first pass loads and the second synchronises; both must give the same named error.
    for (int sync = 0; sync < 2; ++sync) {
      try {
        if (sync)
          runToEnd(syncStore(VaultStore(backend(), "dev"), state({avril("z")}), "T2"));
        else
          runToEnd(VaultStore(backend(), "dev").load());
        ADD_FAILURE() << path << " read";
      } catch (const json::ParseError& e) {
        // Only the start is compared, as what follows is the parser's own detail.
        EXPECT_TRUE(std::string(e.what()).starts_with(path + " : JSON invalide")) << e.what();
      }
    }
    put(path, before);
  }
}

// A folder that lost its vault (its marker, or everything) is not made a vault again by a
// synchronisation: it stops and writes nothing.
TEST_P(VaultStoreTest, SyncOfAFolderThatLostItsVaultStopsAndWritesNothing) {
  runToEnd(VaultStore::create(backend(), "dev", state({mars("a")}), "T1"));
  // Only the marker goes; the other files stay. A plain load would migrate such a folder and write
  // a new marker, so syncStore has to find the marker missing before that can happen.
  runToEnd(backend()->remove(".fendix"));
  // The local backend names its folder in the message, while the memory folder has no path to
  // name.
  std::string message = local() ? "Dossier du coffre introuvable : " + folder_.str() : "Dossier du coffre introuvable";
  auto b = scripted();
  try {
    runToEnd(syncStore(VaultStore(b, "dev"), state({avril("z")}), "T2"));
    ADD_FAILURE() << "synchronised a folder without marker";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), message);
  }
  for (const auto& [op, path] : b->calls) EXPECT_TRUE(op != Op::Write && op != Op::Remove) << path;
  EXPECT_FALSE(get(".fendix"));
}

TEST_P(VaultStoreTest, MissingMetaIsWrittenAtTheNextWrite) {
  runToEnd(VaultStore::create(backend(), "dev", state({mars("a")}), "T1"));
  runToEnd(backend()->remove("meta.json"));
  StoreState local = state({mars("a"), avril("b")});
  // The vault's meta is gone, so the T0 found in createdAt at the end can only come from this
  // local state. The writer and time are replaced by the new stamp.
  local.meta = StoreMeta{"", "T0", "dev-2", "T0", {}};  // the controller's placeholder
  runToEnd(syncStore(VaultStore(backend(), "dev-2"), local, "T4"));
  StoreState vault = runToEnd(VaultStore(backend(), "dev-2").load());
  EXPECT_EQ(vault.meta.lastDevice, "dev-2");
  EXPECT_EQ(vault.meta.lastWriteAt, "T4");
  EXPECT_EQ(vault.meta.createdAt, "T0");
}

TEST_P(VaultStoreTest, FindingsTravelWithTheVault) {
  StoreState s = state({mars("a")});
  s.reconcile = {ReconcileItem{"b:a", "missing-bank", std::nullopt, "a", "T1", std::nullopt, {}}};
  runToEnd(VaultStore::create(backend(), "dev", s, "T1"));
  StoreState other = runToEnd(VaultStore(backend(), "dev-2").load());
  ASSERT_EQ(other.reconcile.size(), 1u);
  other.reconcile = markResolved(other.reconcile, "b:a", "T2");
  runToEnd(syncStore(VaultStore(backend(), "dev-2"), other, "T2"));
  // The first device still holds the finding as open. The resolution already in the vault must win
  // over that older copy, or each synchronisation from a lagging device would reopen it.
  StoreState first = runToEnd(syncStore(VaultStore(backend(), "dev"), s, "T3"));
  EXPECT_EQ(first.reconcile.at(0).resolvedAt, "T2");
}

TEST(AdoptLedger, MakesTheFirstStateOfANewVault) {
  LedgerSnapshot snapshot;
  snapshot.transactions = {make(Tx{.id = "a", .updatedAt = ""}), make(Tx{.id = "b", .updatedAt = "T1"})};
  // Clearing the bit makes the stamp absent rather than present and empty. Such a record takes the
  // time of adoption, T9, while b keeps its own T1.
  snapshot.transactions[0].present &= ~Transaction::kUpdatedAt;
  snapshot.config.setCibles(json::Object{{"Besoin", 50}});
  snapshot.importedHashes = json::Array{"h"};
  // The identifier maker is passed in, so the expected meta can be written out exactly.
  StoreState s = adoptLedger(snapshot, "dev", "T9", [] { return std::string("store-x"); });
  EXPECT_EQ(s.transactions[0].updatedAt, "T9");
  EXPECT_EQ(s.transactions[1].updatedAt, "T1");
  EXPECT_EQ(s.config.target("Besoin"), 50);
  EXPECT_EQ(s.configUpdatedAt, "T9");
  EXPECT_EQ(s.importedHashes, snapshot.importedHashes);
  EXPECT_TRUE(s.reconcile.empty());
  EXPECT_EQ(s.meta, (StoreMeta{"store-x", "T9", "dev", "T9", {}}));
  EXPECT_EQ(newStoreId().size(), 36u);
}

// A vault large enough to be decoded side by side on the file threads reads as its files
// decoded in order do.
TEST_P(VaultStoreTest, LoadsALargeVaultAsItsFilesDecodedInOrder) {
  StoreState s = state({});
  for (int i = 0; i < 5000; ++i) {
    std::string day = std::to_string(10 + i % 18);
    // The year follows i % 12 and the month i % 9, which together repeat every 36 records. The
    // 5000 records thus spread over 36 year and month pairs, about 139 in each, and neighbours
    // fall in different files.
    s.transactions.push_back(make({.id = "m" + std::to_string(i), .date = "20" + std::to_string(10 + i % 12) + "-0" +
                                                                     std::to_string(1 + i % 9) + "-" + day,
                                   .montant = -0.5 * i, .description = "Mouvement assez long numéro " + std::to_string(i)}));
  }
  runToEnd(VaultStore::create(backend(), "dev", s, "T1"));
  VaultFiles files = runToEnd(VaultStore(backend(), "dev").readAll());
  std::size_t bytes = 0;
  for (const VaultFiles::Entry& e : files.entries()) bytes += e.second.size();
  // Guards the premise of the test: with less than a mebibyte of text the load might be decoded in
  // sequence, and the comparison would then prove nothing about the file threads.
  ASSERT_GT(bytes, 1u << 20);
  StoreState loaded = runToEnd(VaultStore(backend(), "dev").load());
  // The encoded forms are compared, which covers every file and the order of the records. The
  // right side decodes the same texts on the calling thread.
  EXPECT_EQ(encodeStore(loaded), encodeStore(decodeStore(files)));
  EXPECT_EQ(loaded.transactions.size(), s.transactions.size());

  put("cycles/2015-05.json", "[{]");
  // No record is dated May 2015: that year needs i % 12 = 5, which allows only months 3, 6 and 9,
  // so this adds a broken file to a sound vault. The error must reach the caller with its type
  // intact, wherever the file was decoded.
  EXPECT_THROW(runToEnd(VaultStore(backend(), "dev").load()), json::ParseError);
}

}  // namespace
}  // namespace fendix
