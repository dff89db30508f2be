// Writers of one vault folder that cannot all open its lock file for writing lose
// nothing: they lock through a read-only descriptor, and where no lock can be had at all,
// each write checks, just before its rename, that the file is still the one it read.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tests/support/make_transaction.h"
#include "tests/support/start_program.h"
#include "tests/support/temp_folder.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

namespace fendix {
namespace {

using test::readText;
using test::TempFolder;
using test::writeText;

class LocklessWritersTest : public testing::Test {
 protected:
  void SetUp() override {
    // Open to every user: the writers may run as another one.
    for (const char* sub : {"data", "coffre", "out"}) {
      std::filesystem::create_directories(home_.path() / sub);
      ::chmod((home_.path() / sub).c_str(), 0777);
    }
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    // A vault whose cycle of the adds already holds many movements: each writer's read,
    // merge and write of that file takes a while, and they overlap.
    StoreState s;
    for (int i = 0; i < 3000; ++i)
      s.transactions.push_back(test::make(test::Tx{.id = "seed-" + std::to_string(i), .date = "2024-03-10", .montant = -1}));
    runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(vault(), false), "d", s, "T1"));
    ::chmod((std::filesystem::path(vault()) / "cycles").c_str(), 0777);
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  std::string vault() const { return (home_.path() / "coffre").string(); }
  std::filesystem::path lockFile() const { return home_.path() / "coffre" / ".fendix.lock"; }

  // `count` adds into the same cycle started together, as the unprivileged user `nobody`
  // when `asNobody`; the ids they reported added. A writer that waited too long for its
  // turn (a slow build takes a while per add) may say the vault is busy and add nothing:
  // that is an honest refusal, not a loss; any other failure is a fault.
  std::set<std::string> addAtOnce(int count, bool asNobody) {
    std::vector<pid_t> pids;
    for (int n = 0; n < count; ++n) {
      std::vector<std::string> words;
      if (asNobody) words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      for (std::string w : {std::string(FENDIX_CLI_PATH), std::string("add"), vault(), std::string("--date"),
                            std::string("2024-03-12"), std::string("--montant"), "-" + std::to_string(n + 1),
                            std::string("--panier"), std::string("Envie"), std::string("--description"),
                            "Ajout " + std::to_string(n)})
        words.push_back(std::move(w));
      pids.push_back(test::startProgram(std::move(words), outPath(n, "out"), outPath(n, "err")));
    }
    std::set<std::string> added;
    for (int n = 0; n < count; ++n) {
      int status = 0;
      waitpid(pids[static_cast<std::size_t>(n)], &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string err = readText(outPath(n, "err"));
        EXPECT_NE(err.find("Coffre occupé"), std::string::npos) << err;
        continue;
      }
      std::smatch id;
      std::string said = readText(outPath(n, "out"));
      if (std::regex_search(said, id, std::regex("ajouté : ([0-9a-f-]{36})"))) added.insert(id[1]);
    }
    EXPECT_FALSE(added.empty());
    return added;
  }

  std::string outPath(int n, const char* kind) const {
    return (home_.path() / "out" / (std::string(kind) + "-" + std::to_string(n) + ".txt")).string();
  }

  void expectAllHeld(const std::set<std::string>& added) {
    StoreState s = runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(vault(), false), "t").load());
    std::set<std::string> held;
    for (const Transaction& t : s.transactions) held.insert(t.id);
    std::size_t lost = 0;
    for (const std::string& id : added) lost += held.count(id) ? 0 : 1;
    EXPECT_EQ(lost, 0u) << "of " << added.size() << " movements reported added";
    EXPECT_EQ(s.transactions.size(), 3000 + added.size());
  }

  TempFolder home_;
};

// One `sudo fendix-cli add` leaves the lock file root's, 0644: the user's writers can only
// read it, and still take turns through it.
TEST_F(LocklessWritersTest, WritersOfAnotherUserTakeTurnsThroughARootOwnedLockFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the lock file another user's";
  int fd = ::open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::fchmod(fd, 0644);
  ::close(fd);
  expectAllHeld(addAtOnce(24, true));
}

// A lock file that is a symlink is never followed (nor its target made): no writer gets
// the lock, and the checks before each rename keep every movement.
TEST_F(LocklessWritersTest, ADanglingSymlinkLockIsNotFollowedAndNothingIsLost) {
  std::filesystem::path target = home_.path() / "ailleurs" / "verrou";
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::remove(lockFile());  // the one the vault's creation took
  std::filesystem::create_symlink(target, lockFile());
  expectAllHeld(addAtOnce(24, false));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(lockFile()));
}

// A backend on a file system without locks, whose first write of a cycle file comes just
// after another writer rewrote that file: it writes nothing over it, reads the vault
// again, and the merge keeps both movements.
class WriterOvertaken : public LocalFolderBackend {
 public:
  WriterOvertaken(std::string root, std::function<void()> other)
      : LocalFolderBackend(std::move(root), false), other_(std::move(other)) {
    setLocking(false);
  }
  Task<void> write(std::string path, std::string text) override {
    if (other_ && path.starts_with("cycles/")) std::exchange(other_, nullptr)();
    ++writes;
    co_await LocalFolderBackend::write(std::move(path), std::move(text));
  }
  int writes = 0;

 private:
  std::function<void()> other_;
};

TEST_F(LocklessWritersTest, AWriteWithoutLockNeverWritesOverAFileChangedSinceItsRead) {
  auto add = [this](std::shared_ptr<StorageBackend> backend, const char* id) {
    StoreState local;
    local.transactions = {test::make(test::Tx{.id = id, .date = "2024-03-12", .updatedAt = "T2"})};
    return runToEnd(syncStore(VaultStore(std::move(backend), "d"), local, "T2"));
  };
  auto unlocked = std::make_shared<LocalFolderBackend>(vault(), false);
  unlocked->setLocking(false);
  auto overtaken = std::make_shared<WriterOvertaken>(vault(), [&] { add(unlocked, "autre"); });
  StoreState merged = add(overtaken, "moi");
  std::set<std::string> ids;
  for (const Transaction& t : runToEnd(VaultStore(unlocked, "t").load()).transactions) ids.insert(t.id);
  EXPECT_TRUE(ids.count("autre") && ids.count("moi"));
  EXPECT_EQ(ids.size(), 3002u);
  EXPECT_EQ(merged.transactions.size(), 3002u);
}

}  // namespace
}  // namespace fendix
