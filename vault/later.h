#pragma once
// Waiting on the engine thread for something that happens later: an answer from a file
// thread, the network worker or a dialog, or the end of a group of coroutines. One shape
// for all of them: the waiter checks a flag before it sleeps (a wake that came first is
// not lost: cancelling a timer before its wait starts wakes nothing) and sleeps on a
// timer that the wake cancels. The waits are free coroutines taking a shared_ptr by value,
// the form g++ 12 compiles correctly.
//
// Each object belongs to one executor: wake, deliver, fail and done run there (work on
// another thread posts its answer to `executor()`), and one coroutine waits on it, once.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>

#include "vault/storage_backend.h"

namespace fendix {

class Wakeup {
 public:
  explicit Wakeup(boost::asio::any_io_executor executor);
  // Resumes the waiter, now or as soon as it comes to wait.
  void wake();
  bool woken() const { return woken_; }
  boost::asio::any_io_executor executor() { return timer_.get_executor(); }

 private:
  friend Task<bool> waitForWakeup(std::shared_ptr<Wakeup>, std::optional<std::chrono::steady_clock::duration>);
  boost::asio::steady_timer timer_;
  bool woken_ = false;
};

// Resumes once `wakeup` is woken (true), or when `limit` passes first (false).
Task<bool> waitForWakeup(std::shared_ptr<Wakeup> wakeup,
                         std::optional<std::chrono::steady_clock::duration> limit = std::nullopt);

// A value, or the failure in its place, that another party delivers later.
template <typename T>
class Later {
 public:
  explicit Later(boost::asio::any_io_executor executor) : wakeup_(std::make_shared<Wakeup>(std::move(executor))) {}
  void deliver(T value) {
    value_ = std::move(value);
    wakeup_->wake();
  }
  void fail(std::exception_ptr error) {
    error_ = std::move(error);
    wakeup_->wake();
  }
  boost::asio::any_io_executor executor() { return wakeup_->executor(); }

  // The value delivered; rethrows the failure.
  template <typename U>
  friend Task<U> awaitLater(std::shared_ptr<Later<U>> later);

 private:
  std::shared_ptr<Wakeup> wakeup_;
  std::optional<T> value_;
  std::exception_ptr error_;
};

template <typename T>
Task<T> awaitLater(std::shared_ptr<Later<T>> later) {
  std::shared_ptr<Wakeup> wakeup = later->wakeup_;
  co_await waitForWakeup(wakeup);
  if (later->error_) std::rethrow_exception(later->error_);
  co_return std::move(*later->value_);
}

// A count of coroutines still running; the waiter resumes when the last one is done.
// Start them all (add) before the first can finish (done).
class WaitGroup {
 public:
  explicit WaitGroup(boost::asio::any_io_executor executor) : wakeup_(std::make_shared<Wakeup>(std::move(executor))) {}
  void add(std::size_t count = 1) { running_ += count; }
  void done() {
    if (--running_ == 0) wakeup_->wake();
  }
  std::size_t running() const { return running_; }

  // Returns at once when nothing runs.
  friend Task<void> waitForAll(std::shared_ptr<WaitGroup> group);

 private:
  std::shared_ptr<Wakeup> wakeup_;
  std::size_t running_ = 0;
};

Task<void> waitForAll(std::shared_ptr<WaitGroup> group);

}  // namespace fendix
