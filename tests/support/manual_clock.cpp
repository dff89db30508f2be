/*
 * Ends coroutine waits by cancelling timers that would not expire by themselves. A Timer puts a
 * Wait on the clock's list and returns a coroutine that sleeps on it; advance or cancel takes the
 * Wait off, marks it over and cancels its timer, and the coroutine then returns true if time ran
 * out, false if cancelled.
 */
#include "tests/support/manual_clock.h"

#include <algorithm>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace fendix::test {

namespace asio = boost::asio;

// One wait under way; the waiting coroutine wakes when `wake` is cancelled.
struct ManualClock::Wait {
  Wait(std::chrono::milliseconds at, std::uint64_t n, const asio::any_io_executor& ex)
      : due(at), order(n), wake(ex, asio::steady_timer::time_point::max()) {}
  std::chrono::milliseconds due;
  std::uint64_t order;  // waits due at the same time end in the order they began
  asio::steady_timer wake;
  bool over = false;
  bool ranOut = false;
};

namespace {

Task<bool> awaitWake(std::shared_ptr<ManualClock::Wait> wait) {
  boost::system::error_code ignored;
  // A wait can end before its coroutine first runs; cancelling wake then reaches nobody, and
  // without this check the coroutine would sleep on.
  if (!wait->over) co_await wait->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  co_return wait->ranOut;
}

}  // namespace

class ManualClock::Timer : public DelayTimer {
 public:
  Timer(ManualClock& clock, asio::any_io_executor executor) : clock_(clock), executor_(std::move(executor)) {}
  ~Timer() override { cancel(); }

  Task<bool> wait(std::chrono::milliseconds delay) override {
    cancel();
    current_ = std::make_shared<Wait>(clock_.now_ + delay, ++clock_.started_, executor_);
    clock_.waits_.push_back(current_);
    return awaitWake(current_);
  }

  void cancel() override {
    if (!current_) return;
    std::erase(clock_.waits_, current_);
    current_->over = true;
    current_->wake.cancel();
    current_.reset();
  }

 private:
  ManualClock& clock_;
  asio::any_io_executor executor_;
  std::shared_ptr<Wait> current_;
};

TimerFactory ManualClock::timers() {
  return [this](asio::any_io_executor executor) -> std::unique_ptr<DelayTimer> {
    return std::make_unique<Timer>(*this, std::move(executor));
  };
}

void ManualClock::poll() {
  // An io_context that ran out of work stays stopped until restarted, and poll would run nothing.
  io_.restart();
  io_.poll();
}

void ManualClock::advance(std::chrono::milliseconds d) {
  std::chrono::milliseconds target = now_ + d;
  poll();
  // From 0, advance(100) with a wait due at 30 that starts another of 50 stops at 30, then 80, and
  // ends at 100.
  for (;;) {
    auto next = std::min_element(waits_.begin(), waits_.end(), [](const auto& a, const auto& b) {
      return a->due != b->due ? a->due < b->due : a->order < b->order;
    });
    if (next == waits_.end() || (*next)->due > target) break;
    std::shared_ptr<Wait> due = *next;
    // Removed before poll, since what poll runs can change the list and invalidate the iterator.
    waits_.erase(next);
    now_ = due->due;
    due->over = true;
    due->ranOut = true;
    due->wake.cancel();
    poll();
  }
  now_ = target;
}

}  // namespace fendix::test
