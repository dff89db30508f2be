// Synchronisations that read only what changed give what a full read gives, whatever
// another device does to the vault's files between them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "tests/support/make_transaction.h"
#include "tests/support/temp_folder.h"
#include "vault/list_changes.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/sync_round.h"
#include "vault/vault_store.h"

namespace fendix {
namespace {

namespace fs = std::filesystem;
using test::make;
using test::Tx;

// The local folder read in full every time: the reference.
class FullReadBackend : public StorageBackend {
 public:
  explicit FullReadBackend(std::string root) : inner_(std::make_shared<LocalFolderBackend>(std::move(root), false)) {}
  Task<std::optional<std::string>> read(std::string path) override { return inner_->read(std::move(path)); }
  Task<void> write(std::string path, std::string text) override { return inner_->write(std::move(path), std::move(text)); }
  Task<std::vector<std::string>> list(std::string folder) override { return inner_->list(std::move(folder)); }
  Task<void> remove(std::string path) override { return inner_->remove(std::move(path)); }
  Task<bool> exists(std::string path) override { return inner_->exists(std::move(path)); }

 private:
  std::shared_ptr<LocalFolderBackend> inner_;
};

// Rewrites a file in place, as an editor or another program would: same inode, and the
// modification time put back as it was.
void rewriteInPlaceKeepingTime(const fs::path& file, const std::string& text) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

// Replaces a file as the vault's writers do: a new file renamed over the old one.
void replaceByRename(const fs::path& file, const std::string& text) {
  fs::path temp = file.parent_path() / ".other-device.tmp";
  test::writeText(temp, text);
  fs::rename(temp, file);
}

std::map<std::string, std::string> folderFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename().string().rfind(".lock") == std::string::npos)
      files[fs::relative(e.path(), root).string()] = test::readText(e.path());
  return files;
}

std::string describe(const StoreState& s) {
  LedgerSnapshot snapshot;
  snapshot.transactions = s.transactions;
  snapshot.config = s.config;
  snapshot.importedHashes = s.importedHashes;
  return serializeSnapshot(snapshot) + json::write(storeMetaToJson(s.meta)) + s.configUpdatedAt +
         json::write(reconcileItemsToJson(s.reconcile));
}

TEST(LocalFolderReadChanged, ReadsOnlyFilesItCannotVouchFor) {
  test::TempFolder folder;
  test::writeText(folder.path() / ".fendix", "1");
  test::writeText(folder.path() / "cycles/2024-03.json", "[]");
  test::writeText(folder.path() / "cycles/2024-04.json", "[]");

  struct Case {
    const char* name;
    std::chrono::nanoseconds settle;
    void (*change)(const fs::path&);
    bool read;  // the changed file comes with its text
  };
  const Case cases[] = {
      {"untouched, stamp trusted", std::chrono::nanoseconds(0), [](const fs::path&) {}, false},
      {"same text renamed over it", std::chrono::nanoseconds(0), [](const fs::path& f) { replaceByRename(f, "[]"); }, false},
      {"new text renamed over it", std::chrono::nanoseconds(0), [](const fs::path& f) { replaceByRename(f, "[1]"); }, true},
      {"same size in place, same time, fresh stamp", std::chrono::seconds(2),
       [](const fs::path& f) { rewriteInPlaceKeepingTime(f, "{}"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeText(folder.path() / "cycles/2024-03.json", "[]");
    LocalFolderBackend backend(folder.str(), false, c.settle);
    std::vector<ChangedFile> first = runToEnd(backend.readChanged({}));
    std::unordered_map<std::string, std::uint64_t> known;
    for (const ChangedFile& f : first) {
      ASSERT_TRUE(f.text) << f.path;
      known[f.path] = f.hash;
    }
    ASSERT_EQ(first.size(), 3u);
    c.change(folder.path() / "cycles/2024-03.json");
    std::vector<ChangedFile> again = runToEnd(backend.readChanged(known));
    ASSERT_EQ(again.size(), 3u);
    for (const ChangedFile& f : again)
      EXPECT_EQ(f.text.has_value(), c.read && f.path == "cycles/2024-03.json") << f.path;
  }
}

// A vault's starting state: `count` movements spread over the first `months` months of 2024.
StoreState startingVault(int count, int months) {
  StoreState start;
  start.meta = StoreMeta{"store-1", "T0", "", "", {}};
  start.configUpdatedAt = "2024-01-01T00:00:00.000Z";
  for (int i = 0; i < count; ++i)
    start.transactions.push_back(make(Tx{.id = "t" + std::to_string(i),
                                         .date = "2024-0" + std::to_string(1 + i % months) + "-10", .montant = -10.0 - i}));
  return start;
}

// Random rounds: another device changes files (rewrites, same-size in-place rewrites with
// the time put back, new, removed and touched files, the configuration), this device adds
// and removes movements, and both synchronise: the long-lived incremental store and a
// full read of an identical copy of the folder give the same state and the same files.
class VaultIncrementalSync : public testing::TestWithParam<bool> {};

TEST_P(VaultIncrementalSync, GivesWhatAFullReadGives) {
  bool trustStamps = GetParam();  // stamps trusted at once: only changes that move them
  test::TempFolder incremental, full;
  std::mt19937 rng(trustStamps ? 11 : 7);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

  StoreState start = startingVault(60, 6);
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(incremental.str(), false), "dev", start, "T0"));
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(full.str(), false), "dev", start, "T0"));

  auto settle = trustStamps ? std::chrono::nanoseconds(0) : std::chrono::nanoseconds(std::chrono::seconds(2));
  VaultStore store(std::make_shared<LocalFolderBackend>(incremental.str(), false, settle), "dev");
  StoreState localA = runToEnd(store.load()), localB = localA;
  int stamp = 0;
  auto later = [&stamp] {
    char s[40];
    std::snprintf(s, sizeof s, "2025-01-01T00:00:%02d.%03dZ", stamp / 1000 % 60, stamp % 1000);
    ++stamp;
    return std::string(s);
  };

  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Another device, the same change in both folders.
    std::vector<std::string> cycles;
    for (const auto& e : fs::directory_iterator(incremental.path() / "cycles")) cycles.push_back(e.path().filename());
    std::sort(cycles.begin(), cycles.end());
    int kind = static_cast<int>(pick(trustStamps ? 5 : 7));
    std::string name = cycles.empty() ? "2024-01.json" : cycles[pick(cycles.size())];
    std::string path = "cycles/" + name;
    std::string text = test::readText(incremental.path() / path);
    for (const fs::path& root : {incremental.path(), full.path()}) {
      fs::path file = root / path;
      switch (kind) {
        case 0: {  // a record changed later, the file rewritten
          StoreState s = decodeStore([&] { VaultFiles f; f.append(path, text); return f; }());
          if (s.transactions.empty()) break;
          Transaction& t = s.transactions[0];
          t.setMontant(t.montant - 1);
          t.setUpdatedAt("2026-01-01T00:00:00.000Z");
          replaceByRename(file, encodeStore(s).entries().back().second);
          break;
        }
        case 1:  // a new cycle file
          replaceByRename(root / "cycles/2023-12.json",
                          "[\n  {\n    \"id\": \"n" + std::to_string(round) + "\",\n    \"date\": \"2023-12-01\",\n"
                          "    \"cycle\": \"2023 décembre\",\n    \"montant\": 5,\n    \"updatedAt\": \"2026-01-01T00:00:00.000Z\"\n  }\n]");
          break;
        case 2:  // a cycle file removed
          fs::remove(file);
          break;
        case 3:  // the targets changed later
          replaceByRename(root / "config.json", "{\n  \"cibles\": {\n    \"Besoin\": " + std::to_string(round) +
                                                   "\n  },\n  \"updatedAt\": \"2026-0" + std::to_string(1 + round % 9) +
                                                   "-01T00:00:00.000Z\"\n}");
          break;
        case 4:  // nothing at all
          break;
        case 5: {  // one digit of an amount changed in place, same size, same time
          std::size_t at = text.find("\"montant\": -");
          if (at == std::string::npos) break;
          std::string changed = text;
          char& digit = changed[at + 12];
          digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
          rewriteInPlaceKeepingTime(file, changed);
          break;
        }
        case 6:  // touched, same text
          rewriteInPlaceKeepingTime(file, text);
          break;
      }
    }
    // This device.
    std::string now = later();
    if (pick(2) == 0) {
      Transaction t = make(Tx{.id = "l" + std::to_string(round), .date = "2024-0" + std::to_string(1 + pick(7)) + "-12",
                              .montant = static_cast<double>(round), .updatedAt = now});
      localA.transactions.insert(localA.transactions.begin(), t);
      localB.transactions.insert(localB.transactions.begin(), t);
    } else if (!localA.transactions.empty()) {
      std::size_t i = pick(localA.transactions.size());
      markDeleted(localA.transactions[i], now);
      markDeleted(localB.transactions[i], now);
    }
    localA = runToEnd(syncStore(store, localA, now));
    localB = runToEnd(syncStore(VaultStore(std::make_shared<FullReadBackend>(full.str()), "dev"), localB, now));
    ASSERT_EQ(describe(localA), describe(localB));
    ASSERT_EQ(folderFiles(incremental.path()), folderFiles(full.path()));
  }
}

// The controller's rounds: its changes named by position, several between two rounds
// (movements put first, deleted, corrected, one of them again and again), and another
// device's files changed meanwhile (a record corrected, a file added or removed, the
// targets, a record of ours copied later into another file): the list and the files are
// those a full synchronisation of the same ledger gives.
TEST(VaultSyncRounds, GiveWhatAFullSynchronisationGives) {
  test::TempFolder incremental, full;
  std::mt19937 rng(5);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  StoreState start = startingVault(50, 5);
  for (const test::TempFolder* f : {&incremental, &full})
    runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(f->str(), false), "dev", start, "T0"));

  VaultStore store(std::make_shared<LocalFolderBackend>(incremental.str(), false, std::chrono::nanoseconds(0)), "dev");
  StoreState fixedA = runToEnd(store.load()), localB = fixedA;
  std::vector<Transaction> listA = std::move(fixedA.transactions);
  fixedA.transactions.clear();
  ListChanges changes;
  int stamp = 0;
  auto later = [&stamp] {
    char s[40];
    std::snprintf(s, sizeof s, "2025-02-01T00:%02d:%02d.000Z", stamp / 60 % 60, stamp % 60);
    ++stamp;
    return std::string(s);
  };
  auto cycleText = [](const std::vector<Transaction>& records) {
    CycleGroup group{"x", {}};
    for (const Transaction& t : records) group.records.push_back(&t);
    return encodeCycleGroup(group);
  };

  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> cycles;
    for (const auto& e : fs::directory_iterator(incremental.path() / "cycles")) cycles.push_back(e.path().filename());
    std::sort(cycles.begin(), cycles.end());
    std::string path = "cycles/" + cycles[pick(cycles.size())];
    std::string other = "cycles/" + cycles[pick(cycles.size())];
    std::vector<Transaction> records = decodeCycleFile(path, test::readText(incremental.path() / path));
    std::optional<std::pair<std::string, std::string>> news;  // path, text; no text: removed
    switch (pick(6)) {
      case 0:  // a record corrected later
        if (records.empty()) break;
        records[0].setMontant(records[0].montant - 1);
        records[0].setUpdatedAt("2026-01-01T00:00:" + std::to_string(10 + round % 50) + ".000Z");
        news = {path, cycleText(records)};
        break;
      case 1:  // a new file
        news = {"cycles/2023-12.json", cycleText({make(Tx{.id = "n" + std::to_string(round), .date = "2023-12-01",
                                                          .montant = 5, .updatedAt = "2026-01-01T00:00:00.000Z"})})};
        break;
      case 2:  // a file removed
        if (cycles.size() > 2) news = {path, ""};
        break;
      case 3:  // the targets
        news = {"config.json", "{\n  \"cibles\": {\n    \"Besoin\": " + std::to_string(round) +
                                   "\n  },\n  \"updatedAt\": \"2026-01-01T00:00:00.000Z\"\n}"};
        break;
      case 4: {  // a record copied, later, into another file
        if (records.empty() || other == path) break;
        Transaction copy = records[pick(records.size())];
        copy.setUpdatedAt("2026-02-01T00:00:00.000Z");
        copy.setMontant(7);
        std::vector<Transaction> into = decodeCycleFile(other, test::readText(incremental.path() / other));
        into.push_back(copy);
        news = {other, cycleText(into)};
        break;
      }
      default:
        break;
    }
    if (news)
      for (const fs::path& root : {incremental.path(), full.path()}) {
        if (news->second.empty())
          fs::remove(root / news->first);
        else
          replaceByRename(root / news->first, news->second);
      }

    for (std::size_t k = pick(4); k > 0 && !listA.empty(); --k) {
      std::string now = later();
      std::size_t i = pick(listA.size());
      switch (pick(3)) {
        case 0: {
          Transaction t = make(Tx{.id = "l" + std::to_string(round) + "-" + std::to_string(k),
                                  .date = "2024-0" + std::to_string(1 + pick(6)) + "-12", .montant = 1, .updatedAt = now});
          listA.insert(listA.begin(), t);
          localB.transactions.insert(localB.transactions.begin(), t);
          changes.putInFront(1);
          break;
        }
        case 1:
          markDeleted(listA[i], now);
          markDeleted(localB.transactions[i], now);
          changes.changed(i);
          break;
        default:
          for (Transaction* t : {&listA[i], &localB.transactions[i]}) {
            t->setMontant(t->montant + 0.5);
            t->setUpdatedAt(now);
          }
          changes.changed(i);
          break;
      }
    }

    std::string now = later();
    std::unique_ptr<SyncRound> syncRound = runToEnd(SyncRound::begin(store));
    ASSERT_TRUE(syncRound);
    RoundMerge merged = syncRound->merge(listA, changes.take(), fixedA, now);
    runToEnd(syncRound->write());
    syncRound.reset();
    fixedA = std::move(merged.fixed);
    localB = runToEnd(syncStore(VaultStore(std::make_shared<FullReadBackend>(full.str()), "dev"), localB, now));
    StoreState a = fixedA;
    a.transactions = listA;
    ASSERT_EQ(describe(a), describe(localB));
    ASSERT_EQ(folderFiles(incremental.path()), folderFiles(full.path()));
  }
}

// The text with the first digit of its first negative amount changed: the same size.
std::string correct(std::string text) {
  std::size_t at = text.find("\"montant\": -");
  char& digit = text.at(at + 12);
  digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
  return text;
}


// The round right after an opening starts from what the opening read: another device's
// change made in between (a record corrected, a file added or removed, a same-size
// rewrite in place with its time put back) is merged as a full synchronisation merges it.
TEST(VaultOpenThenRound, SeesWhatChangedSinceTheOpening) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds settle;
    void (*change)(const fs::path& root, const std::string& text);  // text: cycles/2024-02.json's
  };
  const Case cases[] = {
      {"nothing", std::chrono::seconds(2), [](const fs::path&, const std::string&) {}},
      {"a record corrected, renamed over", std::chrono::nanoseconds(0),
       [](const fs::path& root, const std::string& text) { replaceByRename(root / "cycles/2024-02.json", correct(text)); }},
      {"same size in place, same time", std::chrono::seconds(2),
       [](const fs::path& root, const std::string& text) {
         rewriteInPlaceKeepingTime(root / "cycles/2024-02.json", correct(text));
       }},
      {"a file removed", std::chrono::nanoseconds(0),
       [](const fs::path& root, const std::string&) { fs::remove(root / "cycles/2024-02.json"); }},
      {"a file added", std::chrono::nanoseconds(0),
       [](const fs::path& root, const std::string&) {
         replaceByRename(root / "cycles/2023-12.json",
                         "[\n  {\n    \"id\": \"n1\",\n    \"date\": \"2023-12-01\",\n    \"cycle\": \"2023 décembre\",\n"
                         "    \"montant\": 5,\n    \"updatedAt\": \"2026-01-01T00:00:00.000Z\"\n  }\n]");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder incremental, full;
    StoreState start = startingVault(30, 3);
    for (const test::TempFolder* f : {&incremental, &full})
      runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(f->str(), false), "dev", start, "T0"));

    VaultStore store(std::make_shared<LocalFolderBackend>(incremental.str(), false, c.settle), "dev");
    StoreState fixedA = runToEnd(store.open()), localB = fixedA;
    std::string text = test::readText(incremental.path() / "cycles/2024-02.json");
    for (const fs::path& root : {incremental.path(), full.path()}) c.change(root, text);

    Transaction added = make(Tx{.id = "l1", .date = "2024-02-12", .montant = 1, .updatedAt = "2025-01-01T00:00:00.000Z"});
    std::vector<Transaction> listA = std::move(fixedA.transactions);
    fixedA.transactions.clear();
    listA.insert(listA.begin(), added);
    localB.transactions.insert(localB.transactions.begin(), added);
    ListChanges changes;  // a list just replaced by the opening: taken whole

    std::unique_ptr<SyncRound> round = runToEnd(SyncRound::begin(store));
    ASSERT_TRUE(round);
    RoundMerge merged = round->merge(listA, changes.take(), fixedA, "T1");
    runToEnd(round->write());
    StoreState a = std::move(merged.fixed);
    a.transactions = listA;
    localB = runToEnd(syncStore(VaultStore(std::make_shared<FullReadBackend>(full.str()), "dev"), localB, "T1"));
    EXPECT_EQ(describe(a), describe(localB));
    EXPECT_EQ(folderFiles(incremental.path()), folderFiles(full.path()));
  }
}

std::string cycleText(const std::vector<Transaction>& records) {
  CycleGroup group{"x", {}};
  for (const Transaction& t : records) group.records.push_back(&t);
  return encodeCycleGroup(group);
}

// Records taken from one cycle file of both folders and put (changed by `edit`) into another.
void moveRecord(const fs::path& root, const std::string& from, const std::string& to, bool keepInSource,
                void (*edit)(Transaction&)) {
  std::vector<Transaction> source = decodeCycleFile(from, test::readText(root / from));
  std::vector<Transaction> target = decodeCycleFile(to, test::readText(root / to));
  target.push_back(source.front());
  edit(target.back());
  if (!keepInSource) source.erase(source.begin());
  replaceByRename(root / from, cycleText(source));
  replaceByRename(root / to, cycleText(target));
}

// The round right after an opening, with the list as the opening read it plus a movement
// added in front (as the controller hands it over), gives what a full synchronisation
// gives: whether the vault was in this layout at the opening or not, and whatever another
// device changed in between.
TEST(VaultOpenThenRound, FromTheOpenedListGivesWhatAFullSynchronisationGives) {
  using Change = void (*)(const fs::path& root);
  struct Case {
    const char* name;
    std::chrono::nanoseconds settle;
    Change beforeOpening;
    Change afterOpening;
  };
  Change nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"nothing", std::chrono::seconds(2), nothing, nothing},
      {"same size in place, same time, after", std::chrono::seconds(2), nothing,
       [](const fs::path& root) {
         rewriteInPlaceKeepingTime(root / "cycles/2024-02.json", correct(test::readText(root / "cycles/2024-02.json")));
       }},
      {"a file removed after", std::chrono::nanoseconds(0), nothing,
       [](const fs::path& root) { fs::remove(root / "cycles/2024-03.json"); }},
      {"a record copied later into another file, after", std::chrono::nanoseconds(0), nothing,
       [](const fs::path& root) {
         moveRecord(root, "cycles/2024-01.json", "cycles/2024-03.json", true,
                    [](Transaction& t) { t.setUpdatedAt("2026-01-01T00:00:00.000Z"); });
       }},
      {"another layout", std::chrono::seconds(2),
       [](const fs::path& root) {
         replaceByRename(root / "cycles/2024-02.json", test::readText(root / "cycles/2024-02.json") + "\n");
       },
       nothing},
      {"an id twice", std::chrono::seconds(2),
       [](const fs::path& root) {
         moveRecord(root, "cycles/2024-01.json", "cycles/2024-03.json", true,
                    [](Transaction& t) { t.setUpdatedAt("2026-01-01T00:00:00.000Z"); });
       },
       nothing},
      {"a record in another cycle's file", std::chrono::seconds(2),
       [](const fs::path& root) {
         moveRecord(root, "cycles/2024-01.json", "cycles/2024-03.json", false, [](Transaction&) {});
       },
       nothing},
      {"a cycle file without records", std::chrono::seconds(2),
       [](const fs::path& root) { replaceByRename(root / "cycles/2023-11.json", "[]"); }, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder incremental, full;
    StoreState start = startingVault(30, 3);
    for (const test::TempFolder* f : {&incremental, &full}) {
      runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(f->str(), false), "dev", start, "T0"));
      c.beforeOpening(f->path());
    }

    VaultStore store(std::make_shared<LocalFolderBackend>(incremental.str(), false, c.settle), "dev");
    StoreState fixedA = runToEnd(store.open()), localB = fixedA;
    for (const test::TempFolder* f : {&incremental, &full}) c.afterOpening(f->path());

    ListChanges changes;
    changes.take();  // the list is the opening's
    Transaction added = make(Tx{.id = "l1", .date = "2024-02-12", .montant = 1, .updatedAt = "2025-01-01T00:00:00.000Z"});
    std::vector<Transaction> listA = std::move(fixedA.transactions);
    fixedA.transactions.clear();
    listA.insert(listA.begin(), added);
    localB.transactions.insert(localB.transactions.begin(), added);
    changes.putInFront(1);

    for (const char* now : {"T1", "T2"}) {  // the round after the opening, then the next one
      std::unique_ptr<SyncRound> round = runToEnd(SyncRound::begin(store));
      ASSERT_TRUE(round);
      RoundMerge merged = round->merge(listA, changes.take(), fixedA, now);
      runToEnd(round->write());
      fixedA = std::move(merged.fixed);
      StoreState a = fixedA;
      a.transactions = listA;
      localB = runToEnd(syncStore(VaultStore(std::make_shared<FullReadBackend>(full.str()), "dev"), localB, now));
      EXPECT_EQ(describe(a), describe(localB));
      EXPECT_EQ(folderFiles(incremental.path()), folderFiles(full.path()));
      listA.front().setMontant(2);
      listA.front().setUpdatedAt("2025-01-02T00:00:00.000Z");
      localB.transactions.front() = listA.front();
      changes.changed(0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stamps, VaultIncrementalSync, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "TrustedAtOnce" : "Settling"; });

}  // namespace
}  // namespace fendix
