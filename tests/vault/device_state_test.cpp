#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <random>

#include <sys/stat.h>

#include <boost/asio/io_context.hpp>

#include "tests/support/make_transaction.h"
#include "tests/support/run_io.h"
#include "tests/support/temp_folder.h"
#include "vault/device_copy.h"
#include "vault/device_state.h"

namespace fendix {
namespace {

using test::make;
using test::Tx;

// Each test gets its own data folder through XDG_DATA_HOME.
class DeviceStateTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("XDG_DATA_HOME");
    saved_ = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("XDG_DATA_HOME", home_.str().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }

  std::filesystem::path data() const { return home_.path() / "io.fendix.app"; }
  std::filesystem::path databaseFile() const { return data() / "zizeva-zerova.sqlite3"; }

  // Runs SQL on the device database file directly, as an earlier release left it.
  void rawSql(const std::string& sql) {
    std::filesystem::create_directories(data());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(databaseFile().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // A pragma's value as another connection, which sets nothing itself, reads it.
  std::string pragma(const std::string& name) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(databaseFile().c_str(), &db), SQLITE_OK);
    std::string value;
    auto keep = [](void* out, int, char** values, char**) {
      *static_cast<std::string*>(out) = values[0] ? values[0] : "";
      return 0;
    };
    sqlite3_exec(db, ("PRAGMA " + name).c_str(), keep, &value, nullptr);
    sqlite3_close(db);
    return value;
  }

  test::TempFolder home_;
  std::optional<std::string> saved_;
};

LedgerSnapshot sampleLedger() {
  LedgerSnapshot s;
  s.transactions = {make(Tx{.id = "a", .montant = -4.2}), make(Tx{.id = "b", .montant = 100})};
  s.transactions[1].setDeletedAt("2024-03-11T00:00:00.000Z");
  s.config.setCibles(json::Object{{"Besoin", 40}});
  s.importedHashes = json::Array{"h"};
  return s;
}

TEST_F(DeviceStateTest, DataFolderFollowsXdgDataHomeElseHome) {
  EXPECT_EQ(appDataFolder(), data());
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(appDataFolder(), std::filesystem::path(home) / ".local/share/io.fendix.app");
}

TEST_F(DeviceStateTest, CacheFolderFollowsXdgCacheHomeElseHome) {
  const char* before = std::getenv("XDG_CACHE_HOME");
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("XDG_CACHE_HOME", home_.str().c_str(), 1);
  EXPECT_EQ(appCacheFolder(), data());
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  EXPECT_EQ(appCacheFolder(), std::filesystem::path(std::getenv("HOME")) / ".cache/io.fendix.app");
  if (saved)
    setenv("XDG_CACHE_HOME", saved->c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

// The data folder holds the device copy of the whole ledger: no other account may enter
// it, whatever the umask, and one left open by an earlier release is closed at start.
TEST_F(DeviceStateTest, DataFolderIsOpenToItsOwnerOnly) {
  auto modeOf = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  mode_t umaskBefore = ::umask(022);
  DeviceCache().save(sampleLedger());
  EXPECT_EQ(modeOf(data()), 0700u);

  ASSERT_EQ(::chmod(data().c_str(), 0755), 0);
  EXPECT_TRUE(DeviceCache().load());
  EXPECT_EQ(modeOf(data()), 0700u);
  ASSERT_EQ(::chmod(data().c_str(), 0750), 0);
  PreferenceStore().set("k", "v");
  EXPECT_EQ(modeOf(data()), 0700u);

  // Folders missing on the way are made private too.
  std::filesystem::path deeper = home_.path() / "new" / "share";
  setenv("XDG_DATA_HOME", deeper.c_str(), 1);
  PreferenceStore(appDataFolder() / "cli").set("k", "v");
  for (const std::filesystem::path& p : {home_.path() / "new", deeper, deeper / "io.fendix.app", deeper / "io.fendix.app" / "cli"})
    EXPECT_EQ(modeOf(p), 0700u) << p;
  ::umask(umaskBefore);
}

TEST_F(DeviceStateTest, DeviceCacheKeepsTheLedgerAcrossRestarts) {
  EXPECT_FALSE(DeviceCache().load().has_value());
  LedgerSnapshot s = sampleLedger();
  DeviceCache().save(s);
  std::optional<LedgerSnapshot> back = DeviceCache().load();
  ASSERT_TRUE(back);
  EXPECT_EQ(serializeSnapshot(*back), serializeSnapshot(s));  // tombstones and targets included
  s.transactions.pop_back();
  DeviceCache().save(s);
  EXPECT_EQ(DeviceCache().load()->transactions.size(), 1u);

  EXPECT_EQ(pragma("user_version"), "2");
  EXPECT_EQ(pragma("journal_mode"), "wal");
}

// One cache saves change after change, writing only the rows that moved; what a fresh
// cache (the next start) reads back is the ledger last saved, whatever the change was.
TEST_F(DeviceStateTest, SavesAfterChangesReadBackAsTheLastLedger) {
  auto ids = [](int from, int to) {
    std::vector<Transaction> list;
    for (int i = from; i < to; ++i) list.push_back(make(Tx{.id = "t" + std::to_string(i), .montant = double(i)}));
    return list;
  };
  struct Case {
    const char* name;
    void (*change)(std::vector<Transaction>&);
  };
  const Case cases[] = {
      {"added first", [](std::vector<Transaction>& l) { l.insert(l.begin(), make(Tx{.id = "new", .montant = 1})); }},
      {"added last", [](std::vector<Transaction>& l) { l.push_back(make(Tx{.id = "end"})); }},
      {"added in the middle", [](std::vector<Transaction>& l) { l.insert(l.begin() + 3, make(Tx{.id = "mid"})); }},
      {"removed", [](std::vector<Transaction>& l) { markDeleted(l[2], "2025-01-01T00:00:00.000Z"); }},
      {"dropped", [](std::vector<Transaction>& l) { l.erase(l.begin() + 4); }},
      {"changed", [](std::vector<Transaction>& l) { l[5].setMontant(-99.5); }},
      {"reordered", [](std::vector<Transaction>& l) { std::swap(l[1], l[6]); }},
      {"twice the same id", [](std::vector<Transaction>& l) { l.push_back(l[0]); }},
      {"emptied", [](std::vector<Transaction>& l) { l.clear(); }},
  };
  DeviceCache cache;
  LedgerSnapshot s = sampleLedger();
  s.transactions = ids(0, 10);
  cache.save(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(s.transactions);
    s.importedHashes.push_back(json::Value(std::string(c.name)));
    cache.save(s);
    std::optional<LedgerSnapshot> back = DeviceCache().load();
    ASSERT_TRUE(back);
    EXPECT_EQ(serializeSnapshot(*back), serializeSnapshot(s));
    if (s.transactions.empty()) s.transactions = ids(20, 30);
  }

  // Many insertions at one place use up the room between two rows: every row is
  // written again then, and nothing is lost.
  for (int i = 0; i < 40; ++i) {
    s.transactions.insert(s.transactions.begin() + 1, make(Tx{.id = "squeeze" + std::to_string(i)}));
    cache.save(s);
  }
  EXPECT_EQ(serializeSnapshot(*DeviceCache().load()), serializeSnapshot(s));
}

// Whole saves write only the rows whose text changed, found by what the cache last read or
// saved: after any run of random changes, from a cache that saved or one that read at
// start, the rows read back as the list.
TEST_F(DeviceStateTest, RandomChangesSavedWholeReadBackAsTheList) {
  std::mt19937 rng(20261215);
  auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  int made = 0;
  auto fresh = [&made] {
    ++made;
    return make(Tx{.id = "r" + std::to_string(made), .montant = made * 1.5});
  };
  LedgerSnapshot s = sampleLedger();
  s.transactions.clear();
  for (int i = 0; i < 30; ++i) s.transactions.push_back(fresh());
  // A movement with a member this system does not know keeps it through every save.
  s.transactions.push_back(parseTransactionList(R"([{"id":"odd","montant":"12","extra":[1]}])").front());
  auto cache = std::make_unique<DeviceCache>();
  cache->save(s);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<Transaction>& l = s.transactions;
    for (int n = 1 + static_cast<int>(pick(4)); n > 0; --n) {
      std::size_t at = l.empty() ? 0 : pick(l.size());
      switch (l.empty() ? 0 : pick(7)) {
        case 0: l.insert(l.begin() + static_cast<std::ptrdiff_t>(at), fresh()); break;
        case 1: l.push_back(fresh()); break;
        case 2: l.erase(l.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 3: l[at].setDescription(l[at].description + "!"); break;
        case 4: markDeleted(l[at], "2025-01-01T00:00:00.000Z"); break;
        case 5: std::swap(l[at], l[pick(l.size())]); break;
        case 6: l[at].setMontant(-l[at].montant); break;
      }
    }
    cache->save(s);
    std::optional<LedgerSnapshot> back = DeviceCache().load();
    ASSERT_TRUE(back);
    ASSERT_EQ(serializeSnapshot(*back), serializeSnapshot(s));
    // Now and then the app restarts: the next saves start from what was read.
    if (pick(5) == 0) {
      cache = std::make_unique<DeviceCache>();
      ASSERT_TRUE(cache->load());
    }
  }
}

// Saves that name only what changed (movements put first or last, movements changed in
// place) read back as the whole list. Changes that do not fit the rows stored, or rows
// another process saved since, write nothing: the caller saves the whole list then.
TEST_F(DeviceStateTest, SavesOfChangesReadBackAsTheWholeList) {
  LedgerSnapshot s = sampleLedger();
  DeviceCache cache;
  cache.save(s);
  auto changesOf = [&s](std::size_t front, std::vector<std::size_t> positions) {
    CacheChanges c;
    c.whole = false;
    c.front = front;
    c.count = s.transactions.size();
    c.ledger.config = s.config;
    c.ledger.importedHashes = s.importedHashes;
    for (std::size_t p : positions) c.rows.emplace_back(p, s.transactions[p]);
    return c;
  };
  struct Case {
    const char* name;
    std::size_t front;
    std::vector<std::size_t> positions;
    void (*change)(std::vector<Transaction>&);
  };
  const Case cases[] = {
      {"two put first", 2, {0, 1}, [](std::vector<Transaction>& l) {
         l.insert(l.begin(), {make(Tx{.id = "f1"}), make(Tx{.id = "f2", .montant = 2})});
       }},
      {"one appended", 0, {4}, [](std::vector<Transaction>& l) { l.push_back(make(Tx{.id = "end"})); }},
      {"one changed", 0, {2}, [](std::vector<Transaction>& l) { l[2].setMontant(-7.25); }},
      {"first, changed and last at once", 1, {0, 3, 6}, [](std::vector<Transaction>& l) {
         l.insert(l.begin(), make(Tx{.id = "f3"}));
         markDeleted(l[3], "2025-02-01T00:00:00.000Z");
         l.push_back(make(Tx{.id = "end2"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(s.transactions);
    s.importedHashes.push_back(json::Value(std::string(c.name)));
    ASSERT_TRUE(cache.save(changesOf(c.front, c.positions)));
    EXPECT_EQ(serializeSnapshot(*DeviceCache().load()), serializeSnapshot(s));
  }

  // A movement put first that the changes do not carry: refused, nothing written.
  std::string before = serializeSnapshot(*DeviceCache().load());
  s.transactions.insert(s.transactions.begin(), make(Tx{.id = "unnamed"}));
  EXPECT_FALSE(cache.save(changesOf(1, {})));
  EXPECT_EQ(serializeSnapshot(*DeviceCache().load()), before);
  cache.save(s);

  // Another process saved since: refused, their rows kept.
  LedgerSnapshot theirs = sampleLedger();
  DeviceCache().save(theirs);
  s.transactions[0].setMontant(3);
  EXPECT_FALSE(cache.save(changesOf(0, {0})));
  EXPECT_EQ(serializeSnapshot(*DeviceCache().load()), serializeSnapshot(theirs));
}

// Another process's save between two of this cache's: this cache rewrites the whole
// ledger rather than patching rows that are no longer the ones it knows.
TEST_F(DeviceStateTest, ASaveOfAnotherProcessIsNeverPatched) {
  DeviceCache mine, theirs;
  LedgerSnapshot a = sampleLedger(), b = sampleLedger();
  mine.save(a);
  b.transactions.insert(b.transactions.begin(), make(Tx{.id = "theirs"}));
  b.transactions.pop_back();
  theirs.save(b);
  a.transactions.push_back(make(Tx{.id = "mine"}));
  mine.save(a);
  EXPECT_EQ(serializeSnapshot(*DeviceCache().load()), serializeSnapshot(a));
}

// The page's first answers live beside the copy they were made from: read back with the
// vault reopened first, and only while the copy stored is the one saved with them.
TEST_F(DeviceStateTest, FirstScreenIsReadBackOnlyWithTheCopySavedWithIt) {
  RecentVaults().rememberVault(StoreBinding{"local", "/home/u/Budget", "", ""});
  DeviceCache cache;
  LedgerSnapshot s = sampleLedger();
  cache.save(s, R"({"day":"2024-03-11","dashboard":{"shown":"a"}})");
  std::optional<FirstScreen> back = DeviceCache().firstScreen();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->answers, json::parse(R"({"day":"2024-03-11","dashboard":{"shown":"a"}})"));
  EXPECT_EQ(back->vaultKey, "local:/home/u/Budget");
  EXPECT_EQ(back->vaultName, "Budget");

  // A save of changes carries its own answers under the new generation.
  CacheChanges changes;
  changes.whole = false;
  changes.ledger.config = s.config;
  changes.count = s.transactions.size();
  changes.rows = {{0, make(Tx{.id = "a", .montant = -5})}};
  changes.firstScreen = R"({"dashboard":{"shown":"b"}})";
  ASSERT_TRUE(cache.save(changes));
  EXPECT_EQ(DeviceCache().firstScreen()->answers, json::parse(R"({"dashboard":{"shown":"b"}})"));

  // Saved again without answers (other targets, say): none are left to show.
  s.config.setCibles(json::Object{{"Besoin", 60}});
  cache.save(s);
  EXPECT_FALSE(DeviceCache().firstScreen());

  // A copy saved by an earlier release, which keeps the answers it does not know.
  cache.save(s, R"({"dashboard":{}})");
  ASSERT_TRUE(DeviceCache().firstScreen());
  rawSql("UPDATE \"app\" SET value = json_set(value, '$.generation', 'theirs') WHERE key = 'data'");
  EXPECT_FALSE(DeviceCache().firstScreen());
  EXPECT_EQ(DeviceCache().load()->transactions.size(), 2u);
}

TEST_F(DeviceStateTest, ADatabaseWithoutFirstScreenStartsAsBefore) {
  rawSql(R"(CREATE TABLE "app" (key TEXT PRIMARY KEY, value TEXT NOT NULL);
            CREATE TABLE "bindings" (key TEXT PRIMARY KEY, value TEXT NOT NULL);
            INSERT INTO "app" VALUES ('data', '{"version":1,"transactions":[],"config":null,"importedHashes":[]}');
            PRAGMA user_version=2;)");
  EXPECT_FALSE(DeviceCache().firstScreen());
  EXPECT_TRUE(DeviceCache().load());
  std::filesystem::remove_all(data());
  EXPECT_FALSE(DeviceCache().firstScreen());  // nothing stored at all
}

// Rows are read one by one; rows that only make sense joined (never written by this
// system) read as the list their joined text makes.
TEST_F(DeviceStateTest, RowsThatCannotBeReadAloneReadAsTheirJoinedList) {
  DeviceCache().save(sampleLedger());
  rawSql("UPDATE \"app/rows\" SET value = '{\"id\":\"x\"},{\"id\":\"y\"' WHERE seq = (SELECT min(seq) FROM \"app/rows\");"
         "UPDATE \"app/rows\" SET value = '\"id\":\"z\"}' WHERE seq = (SELECT max(seq) FROM \"app/rows\");");
  std::optional<LedgerSnapshot> cached = DeviceCache().load();
  ASSERT_TRUE(cached);
  std::string joined, read;
  appendTransactionList(joined, parseTransactionList(R"([{"id":"x"},{"id":"y","id":"z"}])"), 0);
  appendTransactionList(read, cached->transactions, 0);
  EXPECT_EQ(read, joined);
}

// A version-2 database of an earlier release holds the ledger whole under "data" and has
// no rows: it is read as it is, and the next save moves it to rows.
TEST_F(DeviceStateTest, AWholeLedgerRecordIsReadThenSavedInRows) {
  rawSql("PRAGMA user_version=2; CREATE TABLE \"app\" (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
         "CREATE TABLE \"bindings\" (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
         "INSERT INTO \"app\" VALUES ('data', '" + serializeSnapshot(sampleLedger()) + "');");
  DeviceCache cache;
  std::optional<LedgerSnapshot> cached = cache.load();
  ASSERT_TRUE(cached);
  EXPECT_EQ(serializeSnapshot(*cached), serializeSnapshot(sampleLedger()));
  cached->transactions.push_back(make(Tx{.id = "c"}));
  cache.save(*cached);
  EXPECT_EQ(serializeSnapshot(*DeviceCache().load()), serializeSnapshot(*cached));
  EXPECT_EQ(pragma("user_version"), "2");
}

// Saves made off the engine thread land in the order asked, the last one on disk even
// when the owner goes at once; an awaited save and a load report their failures.
TEST_F(DeviceStateTest, DeviceCopySavesInOrderAndFinishesBeforeItGoes) {
  boost::asio::io_context io;
  {
    DeviceCopy copy(io.get_executor(), data());
    LedgerSnapshot s;
    for (int n = 0; n < 30; ++n) {
      s.transactions.push_back(make(Tx{.id = "t" + std::to_string(n)}));
      copy.saveLater(s);
    }
  }
  EXPECT_EQ(DeviceCache().load()->transactions.size(), 30u);

  auto run = [&io](auto task) { return test::runUntilDone(io, std::move(task)); };
  DeviceCopy copy(io.get_executor(), data());
  run(copy.save(sampleLedger()));
  EXPECT_EQ(serializeSnapshot(*run(copy.load())), serializeSnapshot(sampleLedger()));
  rawSql("PRAGMA user_version=3;");
  EXPECT_THROW(run(copy.save(sampleLedger())), std::runtime_error);
  EXPECT_THROW(run(copy.load()), std::runtime_error);
}

TEST_F(DeviceStateTest, AVersionOneDatabaseIsRaisedAndKeepsItsLedger) {
  rawSql("CREATE TABLE \"app\" (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
         "INSERT INTO \"app\" VALUES ('data', '{\"version\":1,\"transactions\":[{\"id\":\"old\"}]}');"
         "PRAGMA user_version=1;");
  EXPECT_TRUE(RecentVaults().listRecentVaults().empty());  // "bindings" now exists and is empty
  EXPECT_EQ(pragma("user_version"), "2");
  std::optional<LedgerSnapshot> cached = DeviceCache().load();
  ASSERT_TRUE(cached);
  ASSERT_EQ(cached->transactions.size(), 1u);
  EXPECT_EQ(cached->transactions[0].id, "old");
  EXPECT_EQ(cached->config.value, BudgetConfig::defaults().value);
  RecentVaults().rememberVault(StoreBinding{"local", "/v", "", ""});
  EXPECT_EQ(RecentVaults().listRecentVaults().size(), 1u);
}

TEST_F(DeviceStateTest, FailuresToOpenOrReadReachTheCaller) {
  rawSql("PRAGMA user_version=3;");  // a later release's database
  EXPECT_THROW(DeviceCache().load(), std::runtime_error);
  EXPECT_THROW(DeviceCache().save(sampleLedger()), std::runtime_error);
  EXPECT_THROW(RecentVaults().listRecentVaults(), std::runtime_error);
  std::filesystem::remove(databaseFile());

  // An unreadable record fails the cache's load; an unreadable list reads as none.
  rawSql("PRAGMA user_version=2; CREATE TABLE \"app\" (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
         "CREATE TABLE \"bindings\" (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
         "INSERT INTO \"app\" VALUES ('data', '{pas du json');"
         "INSERT INTO \"bindings\" VALUES ('list', '[{');");
  EXPECT_THROW(DeviceCache().load(), std::exception);
  EXPECT_TRUE(RecentVaults().listRecentVaults().empty());
  EXPECT_EQ(RecentVaults().latestVault(), std::nullopt);
}

TEST_F(DeviceStateTest, RecentVaultsPutTheLastOpenedFirstOncePerVault) {
  RecentVaults recent;
  StoreBinding budget{"local", "/home/moi/Budget", "", ""};
  StoreBinding drive{"drive", "", "folder-1", "Plan"};
  recent.rememberVault(budget);
  recent.rememberVault(drive);
  recent.rememberVault(StoreBinding{"local", "/autre", "", ""});
  recent.rememberVault(budget);
  std::vector<StoreBinding> list = recent.listRecentVaults();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], budget);
  EXPECT_EQ(list[1].path, "/autre");
  recent.rememberVault(StoreBinding{"drive", "", "folder-1", "Plan renommé"});
  list = recent.listRecentVaults();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(bindingName(list[0]), "Plan renommé");
  EXPECT_EQ(recent.latestVault(), list[0]);
}

TEST(StoreBinding, KeyAndName) {
  struct Case {
    StoreBinding binding;
    const char* key;
    const char* name;
  };
  const Case cases[] = {
      {{"local", "/Users/moi/Budget", "", ""}, "local:/Users/moi/Budget", "Budget"},
      {{"local", "/Users/moi/Budget/", "", ""}, "local:/Users/moi/Budget/", "Budget"},
      {{"local", "/", "", ""}, "local:/", "/"},
      {{"local", "Budget", "", ""}, "local:Budget", "Budget"},
      {{"drive", "", "root", "Mon Drive"}, "drive:root", "Mon Drive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bindingKey(c.binding), c.key);
    EXPECT_EQ(bindingName(c.binding), c.name);
    EXPECT_EQ(storeBindingFromJson(storeBindingToJson(c.binding)), c.binding);
  }
}

TEST_F(DeviceStateTest, DeviceIdIsMadeOnceAndKept) {
  PreferenceStore prefs;
  int made = 0;
  auto maker = [&] { return "device-" + std::to_string(++made); };
  EXPECT_EQ(deviceId(prefs, maker), "device-1");
  EXPECT_EQ(deviceId(prefs, maker), "device-1");
  PreferenceStore reopened;
  EXPECT_EQ(deviceId(reopened, maker), "device-1");
  reopened.set(kDeviceIdKey, "");
  EXPECT_EQ(deviceId(reopened, maker), "device-2");
  EXPECT_EQ(deviceId(reopened), "device-2");  // kept, not remade
}

TEST_F(DeviceStateTest, LegacyLedgerIsReadFromItsThreeKeys) {
  PreferenceStore prefs;
  EXPECT_FALSE(readLegacyLedger(prefs).has_value());
  prefs.set(kLegacyTransactionsKey, R"([{"id":"a","montant":-3}])");
  std::optional<LedgerSnapshot> legacy = readLegacyLedger(prefs);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->transactions.size(), 1u);
  EXPECT_EQ(legacy->config.value, BudgetConfig::defaults().value);
  EXPECT_TRUE(legacy->importedHashes.empty());

  prefs.set(kLegacyConfigKey, R"({"cibles":{"Besoin":70}})");
  prefs.set(kLegacyImportedKey, R"(["k1","k2"])");
  legacy = readLegacyLedger(prefs);
  EXPECT_EQ(legacy->config.target("Besoin"), 70);
  EXPECT_EQ(legacy->importedHashes.size(), 2u);
  EXPECT_TRUE(prefs.get(kLegacyTransactionsKey));  // the keys stay

  for (std::string_view key : {kLegacyTransactionsKey, kLegacyConfigKey, kLegacyImportedKey}) {
    PreferenceStore p;
    std::string before = *p.get(key);
    p.set(key, "{pas du json");
    EXPECT_FALSE(readLegacyLedger(p).has_value()) << key;
    p.set(key, before);
  }
  prefs.set(kLegacyTransactionsKey, "");
  EXPECT_FALSE(readLegacyLedger(prefs).has_value());
}

}  // namespace
}  // namespace fendix
