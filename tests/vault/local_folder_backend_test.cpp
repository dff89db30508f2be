/*
 * Checks the vault's folder storage on real temporary folders, then the choice of a vault folder
 * through a scripted dialog. The disk tests run the backend's tasks with runToEnd and compare the
 * outcome with what std::filesystem itself sees, so reads and writes are not judged by the backend
 * alone. The path tests call join directly and need no folder on disk. The dialog tests look at
 * two results: the path handed back, and the questions the fake dialog recorded on the way.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "tests/support/make_transaction.h"
#include "tests/support/temp_folder.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

namespace fendix {
namespace {

using test::readText;
using test::TempFolder;
using test::writeText;

TEST(LocalFolderBackend, JoinsPathsWithSlashes) {
  // The slash between root and file is added only when the root lacks one: "/Volumes/Data/Budget/"
  // and "/Volumes/Data/Budget" give the same path, and "/" gives "/meta.json", not "//meta.json".
  struct Case {
    const char* root;
    const char* relative;
    const char* joined;
  };
  // A backslash is a plain character of a name here, in the folder's path as in a file's.
  const Case cases[] = {
      {"/Volumes/Data/Budget/", "cycles/2024-03.json", "/Volumes/Data/Budget/cycles/2024-03.json"},
      {"/Volumes/Data/Budget", "cycles/2024-03.json", "/Volumes/Data/Budget/cycles/2024-03.json"},
      {"/", "meta.json", "/meta.json"},
      {"/data/back\\slash", "cycles/a.json", "/data/back\\slash/cycles/a.json"},
      {"/data/ends-with\\", "meta.json", "/data/ends-with\\/meta.json"},
      {"/data", "cycles/a\\b.json", "/data/cycles/a\\b.json"},
      {"/data", "cycles/..\\..\\x.json", "/data/cycles/..\\..\\x.json"},  // one name, inside "cycles"
  };
  for (const Case& c : cases) EXPECT_EQ(LocalFolderBackend(c.root).join(c.relative), c.joined) << c.root;
}

TEST(LocalFolderBackend, RefusesPathsThatLeaveTheFolder) {
  // Each refused path has an empty, "." or ".." part between slashes: "cycles//x.json" has an
  // empty one in the middle, "/etc/passwd" an empty one in front. The rule is stricter than
  // staying inside, since "cycles/." is refused too.
  LocalFolderBackend b("/data/vault");
  for (const char* bad : {"../x.json", "cycles/../../x", "cycles//x.json", "/etc/passwd", "", "./x", "cycles/."})
    EXPECT_THROW(b.join(bad), std::runtime_error) << bad;
}

// A folder named with a backslash holds its vault: nothing lands beside it, and what
// one write puts there the next read finds.
TEST(LocalFolderBackend, KeepsAVaultInAFolderNamedWithABackslash) {
  TempFolder dir;
  // The folder does not exist yet; creating the vault has to make it under this exact name.
  std::filesystem::path root = dir.path() / "mon\\coffre";
  StoreState s;
  s.transactions = {test::make(test::Tx{.id = "a", .date = "2024-03-05"})};
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(root.string(), false), "d", s, "T1"));
  s.transactions.push_back(test::make(test::Tx{.id = "b", .date = "2024-04-05"}));
  runToEnd(syncStore(VaultStore(std::make_shared<LocalFolderBackend>(root.string(), false), "d"), s, "T2"));

  // Were the backslash taken for a separator, the parent would hold a folder "mon" instead of the
  // single name "mon\coffre".
  std::vector<std::string> beside;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"mon\\coffre"});
  EXPECT_TRUE(std::filesystem::exists(root / "cycles" / "2024-03.json"));
  // A fresh backend and store read the vault again, so both movements and the stamp "T2" must come
  // from the disk.
  StoreState back = runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(root.string()), "d").load());
  ASSERT_EQ(back.transactions.size(), 2u);
  EXPECT_EQ(back.meta.lastWriteAt, "T2");
}

TEST(LocalFolderBackend, ReadListRemoveAndExistsOnARealFolder) {
  TempFolder dir;
  // The root ends with a slash here, so the calls below also rely on it not being doubled.
  LocalFolderBackend b(dir.str() + "/");
  EXPECT_EQ(runToEnd(b.read("meta.json")), std::nullopt);  // missing: none, never an empty text
  EXPECT_TRUE(runToEnd(b.list("cycles")).empty());          // no "cycles" folder: empty list
  EXPECT_FALSE(runToEnd(b.exists(".fendix")));
  runToEnd(b.remove("cycles/none.json"));  // missing: nothing happens

  writeText(dir.path() / "empty.json", "");
  // An empty file gives a present but empty text, which a caller can tell from the none of a
  // missing file.
  EXPECT_EQ(runToEnd(b.read("empty.json")), std::string());
  writeText(dir.path() / "cycles" / "a.json", "[]");
  writeText(dir.path() / "cycles" / "b.txt", "x");
  // The folder's name ends in ".json", so only its type can keep it out of the list. The link
  // points to a regular file and is listed under its own name.
  std::filesystem::create_directories(dir.path() / "cycles" / "sub.json");
  std::filesystem::create_symlink(dir.path() / "cycles" / "a.json", dir.path() / "cycles" / "link.json");
  std::vector<std::string> names = runToEnd(b.list("cycles"));
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.json", "b.txt", "link.json"}));  // sub-folders left out

  runToEnd(b.remove("cycles/b.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cycles" / "b.txt"));
  EXPECT_TRUE(runToEnd(b.exists("cycles/a.json")));
}

TEST(LocalFolderBackend, WritesAtomicallyAndCreatesTheFoldersOnTheWay) {
  TempFolder dir;
  std::filesystem::path root = dir.path() / "gone" / "vault";  // a vault folder removed since
  LocalFolderBackend b(root.string());
  // "gone", "vault" and "cycles" are all missing at this point; this one write has to make the
  // three of them.
  runToEnd(b.write("cycles/2024-03.json", "[]"));
  runToEnd(b.write("meta.json", "{\n  \"a\": \"é\"\n}"));
  // The second text is shorter than the first: written in place without truncation, it would leave
  // the tail of the old one after "{}".
  runToEnd(b.write("meta.json", "{}"));
  EXPECT_EQ(readText(root / "cycles" / "2024-03.json"), "[]");
  EXPECT_EQ(readText(root / "meta.json"), "{}");
  // Nothing but the files themselves is left behind.
  std::vector<std::string> all;
  // The walk lists folders as well as files, hence "cycles" among the expected names; a temporary
  // file left by one of the three writes would show up as an extra name.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) all.push_back(e.path().filename().string());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"2024-03.json", "cycles", "meta.json"}));
}

TEST(LocalFolderBackend, FailuresCarryTheSystemsReason) {
  TempFolder dir;
  // With a regular file in the way, "cycles" can be neither created for a write nor listed.
  // Listing must throw here, unlike the case of a missing folder, which gives an empty list.
  writeText(dir.path() / "cycles", "a file where a folder should be");
  LocalFolderBackend b(dir.str());
  EXPECT_THROW(runToEnd(b.write("cycles/2024-03.json", "[]")), std::runtime_error);
  EXPECT_THROW(runToEnd(b.list("cycles")), std::runtime_error);
  std::filesystem::create_directories(dir.path() / "folder.json");
  // A folder under the asked name exists but has no text, so the read must fail and not answer
  // none as for a missing file.
  EXPECT_THROW(runToEnd(b.read("folder.json")), std::runtime_error);
}

TEST(LocalFolderBackend, ReadsBytesAsUtf8Text) {
  TempFolder dir;
  writeText(dir.path() / "a.json", "\xEF\xBB\xBF[\"\xC3\xA9\"]");  // a byte-order mark is dropped
  writeText(dir.path() / "b.json", "[\"\xFF\"]");                   // bytes that are no UTF-8 become U+FFFD
  LocalFolderBackend b(dir.str());
  EXPECT_EQ(runToEnd(b.read("a.json")), "[\"é\"]");
  // The one bad byte becomes one replacement character and the quotes and brackets around it
  // survive, so the text still has its JSON shape.
  EXPECT_EQ(runToEnd(b.read("b.json")), "[\"\uFFFD\"]");
}

// A write killed before its rename leaves its temporary file; the next update removes
// those of the vault's own naming once they are old, and nothing else.
TEST(LocalFolderBackend, AnUpdateRemovesOldLeftoversOfKilledWrites) {
  TempFolder dir;
  // The file is written first and its time set back after, because writing would renew the
  // modification time.
  auto aged = [](const std::filesystem::path& p, std::chrono::minutes age) {
    writeText(p, "[");
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - age);
  };
  const std::filesystem::path root = dir.path(), cycles = dir.path() / "cycles";
  // The pattern is a dot, the target's file name, two numbers, sixteen hexadecimal digits and
  // ".tmp". This file and the next match it and are an hour old, so both must go, the second from
  // inside "cycles".
  aged(root / ".meta.json.4242-0-0123456789abcdef.tmp", std::chrono::minutes(60));
  aged(cycles / ".2024-03.json.4242-1-0123456789abcdef.tmp", std::chrono::minutes(60));
  aged(root / ".config.json.4243-0-fedcba9876543210.tmp", std::chrono::minutes(0));  // a write under way elsewhere
  aged(root / ".notes.tmp", std::chrono::minutes(60));                                // not the vault's naming
  // Two near misses, both old enough to go: this one lacks the leading dot, the next ends its
  // digits with "g", which is not hexadecimal.
  aged(root / "meta.json.4242-0-0123456789abcdef.tmp", std::chrono::minutes(60));
  aged(root / ".meta.json.4242-0-0123456789abcdeg.tmp", std::chrono::minutes(60));

  LocalFolderBackend b(dir.str(), false);
  runToEnd(b.beginUpdate());
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // ".fendix.lock" was not made by the test: beginUpdate leaves it. "cycles" stays as a folder
  // although its only file was removed.
  EXPECT_EQ(left, (std::vector<std::string>{".config.json.4243-0-fedcba9876543210.tmp", ".fendix.lock",
                                            ".meta.json.4242-0-0123456789abcdeg.tmp", ".notes.tmp", "cycles",
                                            "meta.json.4242-0-0123456789abcdef.tmp"}));
}

// Stands in for the user: the answers are fixed at construction, and what was asked is kept for
// the test to read afterwards. A test holds on to its shared pointer for that reason.
class FakeDialog : public FolderDialog {
 public:
  explicit FakeDialog(std::vector<std::string> answer, bool yes = false) : answer_(std::move(answer)), yes_(yes) {}
  Task<std::vector<std::string>> choose(FolderDialogOptions options) override {
    asked = options;
    co_return answer_;
  }
  Task<bool> confirm(FolderQuestion question) override {
    // The text and both button labels go into one string, so a single comparison also catches
    // swapped or changed labels.
    questions.push_back(question.text + " [" + question.no + "] [" + question.yes + "]");
    co_return yes_;
  }
  // Holds the options of the latest choose only, while questions grows with each confirm and stays
  // empty if none was asked.
  FolderDialogOptions asked;
  std::vector<std::string> questions;

 private:
  std::vector<std::string> answer_;
  bool yes_;
};

TEST(PickStoreFolder, GivesOnePathOrNone) {
  // The fake answers no by default, so getting this path back also shows that no question stood in
  // the way.
  auto one = std::make_shared<FakeDialog>(std::vector<std::string>{"/home/moi/Budget"});
  EXPECT_EQ(runToEnd(pickStoreFolder(one)), "/home/moi/Budget");
  EXPECT_TRUE(one->asked.directory);
  EXPECT_FALSE(one->asked.multiple);
  EXPECT_EQ(one->asked.title, "Choisir (ou créer) le dossier de ton plan");
  EXPECT_EQ(runToEnd(pickStoreFolder(std::make_shared<FakeDialog>(std::vector<std::string>{}))), std::nullopt);
  // Two paths give none; the first is not picked silently.
  EXPECT_EQ(runToEnd(pickStoreFolder(std::make_shared<FakeDialog>(std::vector<std::string>{"/a", "/b"}))), std::nullopt);
}

// A vault is made among the user's own files only once the user agrees; an empty or
// missing folder, or a vault, is taken without a question.
TEST(PickStoreFolder, AsksBeforeAVaultIsMadeInAFolderHoldingOtherFiles) {
  test::TempFolder root;
  namespace fs = std::filesystem;
  fs::create_directories(root.path() / "vide");
  fs::create_directories(root.path() / "coffre" / "cycles");
  std::ofstream(root.path() / "coffre" / ".fendix") << "{}";
  std::ofstream(root.path() / "coffre" / "meta.json") << "{}";
  // "notes" holds two files and a sub-folder, and the question says 3: a folder counts as one
  // entry.
  fs::create_directories(root.path() / "notes" / "photos");
  std::ofstream(root.path() / "notes" / "courses.txt") << "pain";
  std::ofstream(root.path() / "notes" / "budget.ods") << "{}";
  fs::create_directories(root.path() / "reglages");
  std::ofstream(root.path() / "reglages" / "config.json") << "{}";
  fs::create_directories(root.path() / "cache");
  // A hidden file alone is enough to make the question appear, in the singular.
  std::ofstream(root.path() / "cache" / ".directory") << "x";
  const std::string question = "Y créer un coffre Fendix avec vos données actuelles ? [Annuler] [Créer le coffre]";
  struct Case {
    const char* folder;
    bool yes;
    bool given;
    std::string asked;
  } cases[] = {
      {"absent", false, true, ""},
      {"vide", false, true, ""},
      {"coffre", false, true, ""},
      {"notes", false, false, "Ce dossier contient déjà 3 fichiers. " + question},
      {"notes", true, true, "Ce dossier contient déjà 3 fichiers. " + question},
      {"cache", false, false, "Ce dossier contient déjà 1 fichier. " + question},
  };
  for (const Case& c : cases) {
    std::string folder = (root.path() / c.folder).string();
    // Each case has its own dialog, so its list of questions starts empty.
    auto dialog = std::make_shared<FakeDialog>(std::vector<std::string>{folder}, c.yes);
    std::optional<std::string> chosen = runToEnd(pickStoreFolder(dialog));
    EXPECT_EQ(chosen, c.given ? std::optional(folder) : std::nullopt) << c.folder;
    EXPECT_EQ(dialog->questions, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked})
        << c.folder;
  }
  // A vault made there would write over the user's own file of the same name: refused.
  auto clash = std::make_shared<FakeDialog>(std::vector<std::string>{(root.path() / "reglages").string()}, true);
  // The message is compared word for word, which needs a catch; ADD_FAILURE reports the case where
  // nothing is thrown.
  try {
    runToEnd(pickStoreFolder(clash));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Ce dossier contient déjà « config.json », qu'un coffre y écrirait : choisissez "
                                     "un dossier vide ou un coffre Fendix.");
  }
  // The dialog would have said yes, but the refusal comes before any question, so consent cannot
  // override it.
  EXPECT_TRUE(clash->questions.empty());
}

}  // namespace
}  // namespace fendix
