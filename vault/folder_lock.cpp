#include "vault/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <stdexcept>

#include "core/system_error_text.h"
#include "vault/file_threads.h"

namespace fendix {
namespace {

class FolderLock : public UpdateLock {
 public:
  explicit FolderLock(int fd) : fd_(fd) {}
  ~FolderLock() override { ::close(fd_); }  // closing the file releases the lock
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

struct Attempt {
  std::unique_ptr<UpdateLock> lock;
  bool busy = false;
};

// One look, without waiting: the lock, or busy, or neither when the folder cannot hold one.
// flock takes a read-only descriptor as well: a lock file another user made (one `sudo`
// run leaves it root's, 0644) still makes this user's writers take turns. A symlink is
// never followed: the lock is this folder's own file or none.
Attempt tryLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
      return {};
    throw std::runtime_error(std::string("Erreur de verrouillage : ") + systemErrorText(errno) + " (" + path + ")");
  }
  auto lock = std::make_unique<FolderLock>(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {std::move(lock), false};
  int error = errno;
  if (error == EWOULDBLOCK) return {nullptr, true};
  if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL) return {};
  throw std::runtime_error(std::string("Erreur de verrouillage : ") + systemErrorText(error) + " (" + path + ")");
}

Task<void> pauseOnTimer(std::chrono::milliseconds pause) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, pause);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace

Task<std::unique_ptr<UpdateLock>> lockFolder(std::string folder, LockWait wait) {
  std::string path = folder + "/" + std::string(kLockFileName);
  long pauses = wait.pause.count() > 0 ? wait.limit.count() / wait.pause.count() : 0;
  for (long paused = 0;; ++paused) {
    Attempt attempt = co_await onFileThreads<Attempt>(std::bind(tryLock, path));
    if (!attempt.busy) co_return std::move(attempt.lock);
    if (paused >= pauses)
      throw std::runtime_error("Coffre occupé : une autre écriture est en cours (" + folder + ")");
    if (wait.sleep)
      co_await wait.sleep(wait.pause);
    else
      co_await pauseOnTimer(wait.pause);
  }
}

}  // namespace fendix
