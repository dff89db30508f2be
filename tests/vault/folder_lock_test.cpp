// Writers of one local vault folder take turns; one that cannot get its turn in time
// fails and writes nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/support/make_transaction.h"
#include "tests/support/temp_folder.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

namespace fendix {
namespace {

using test::TempFolder;

// Another writer's turn, held by the test; the pauses of the waiting writer are counted,
// and the first one may end the other turn.
struct OtherWriter {
  int fd = -1;
  int pauses = 0;
  bool leavesAtFirstPause = false;
  ~OtherWriter() {
    if (fd >= 0) ::close(fd);
  }
};

Task<void> pauseOf(std::shared_ptr<OtherWriter> other, std::chrono::milliseconds) {
  ++other->pauses;
  if (other->leavesAtFirstPause && other->fd >= 0) ::close(std::exchange(other->fd, -1));
  co_return;
}

class FolderLockTest : public testing::Test {
 protected:
  void SetUp() override {
    StoreState s;
    s.transactions = {test::make(test::Tx{.id = "a", .date = "2024-03-05"})};
    runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(dir_.str(), false), "d", s, "T1"));
    other_->fd = ::open((dir_.path() / ".fendix.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_EQ(::flock(other_->fd, LOCK_EX | LOCK_NB), 0);
  }

  // A synchronisation adding one movement, waiting up to 100 ms in pauses of 20 ms.
  StoreState addOne() {
    auto backend = std::make_shared<LocalFolderBackend>(dir_.str(), false);
    backend->setLockWait(LockWait{std::chrono::milliseconds(100), std::chrono::milliseconds(20),
                                  std::bind(pauseOf, other_, std::placeholders::_1)});
    StoreState local;
    local.transactions = {test::make(test::Tx{.id = "b", .date = "2024-04-05"})};
    return runToEnd(syncStore(VaultStore(backend, "d"), local, "T2"));
  }

  std::size_t heldMovements() {
    return runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(dir_.str()), "d").load()).transactions.size();
  }

  TempFolder dir_;
  std::shared_ptr<OtherWriter> other_ = std::make_shared<OtherWriter>();
};

TEST_F(FolderLockTest, AWriterWaitsForTheTurnOfAnother) {
  other_->leavesAtFirstPause = true;
  EXPECT_EQ(addOne().transactions.size(), 2u);
  EXPECT_EQ(other_->pauses, 1);
  EXPECT_EQ(heldMovements(), 2u);
}

TEST_F(FolderLockTest, AWriterThatGetsNoTurnInTimeFailsAndWritesNothing) {
  try {
    addOne();
    ADD_FAILURE() << "wrote while another writer held its turn";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "Coffre occupé : une autre écriture est en cours (" + dir_.str() + ")");
  }
  EXPECT_EQ(other_->pauses, 5);
  EXPECT_EQ(heldMovements(), 1u);
}

}  // namespace
}  // namespace fendix
