/*
 * Parks a sign-in coroutine until a code, a cancel, a newer sign-in or the time limit ends it. The
 * coroutine and its callers share one Wait through current_: the caller records the outcome there,
 * then wakes the coroutine, which reads it from its own pointer.
 */
#include <stdexcept>

#include "drive/oauth_loopback.h"
#include "vault/later.h"

namespace fendix::drive {

namespace asio = boost::asio;

// Woken by a code, by a newer sign-in replacing this one, or by the user cancelling.
struct LoopbackCodeWaiter::Wait {
  explicit Wait(const asio::any_io_executor& executor) : wakeup(std::make_shared<Wakeup>(executor)) {}
  std::shared_ptr<Wakeup> wakeup;
  std::optional<std::string> code;
  bool replaced = false;
  bool cancelled = false;
};

LoopbackCodeWaiter::LoopbackCodeWaiter(asio::any_io_executor executor, Listener listener)
    : executor_(std::move(executor)), listener_(std::move(listener)) {}

std::optional<std::uint16_t> LoopbackCodeWaiter::port() {
  return listener_.port ? listener_.port() : std::nullopt;
}

void LoopbackCodeWaiter::stopExpecting() {
  if (listener_.expectState) listener_.expectState(std::nullopt);
}

Task<std::string> LoopbackCodeWaiter::waitForCode(std::string state, std::chrono::milliseconds limit,
                                                  std::function<void()> listening) {
  std::shared_ptr<LoopbackCodeWaiter> self = shared_from_this();
  if (current_) {
    current_->replaced = true;
    current_->wakeup->wake();
  }
  auto wait = std::make_shared<Wait>(executor_);
  current_ = wait;
  // The listener must know the state before listening() sends the browser away, or a quick answer
  // would be dropped.
  if (listener_.expectState) listener_.expectState(state);
  try {
    if (listening) listening();
  } catch (...) {
    if (current_ == wait) endCurrent();
    throw;
  }
  std::shared_ptr<Wakeup> wakeup = wait->wakeup;
  co_await waitForWakeup(wakeup, limit);
  // After a replacement current_ belongs to the newer sign-in, and ending it here would erase the
  // state that one expects. On a timeout this is where the listener stops expecting.
  if (current_ == wait) endCurrent();
  // Checked first, so a code delivered after the limit fired but before this coroutine resumed
  // still counts.
  if (wait->code) co_return std::move(*wait->code);
  if (wait->cancelled) throw std::runtime_error(kSignInCancelled);
  if (wait->replaced) throw std::runtime_error(kSignInReplaced);
  throw std::runtime_error(kSignInTimedOut);
}

std::shared_ptr<LoopbackCodeWaiter::Wait> LoopbackCodeWaiter::endCurrent() {
  std::shared_ptr<Wait> wait = std::move(current_);
  current_.reset();
  // With no wait the result is null, so a second deliver or cancel does nothing.
  if (wait) stopExpecting();
  return wait;
}

void LoopbackCodeWaiter::cancelWait() {
  if (std::shared_ptr<Wait> wait = endCurrent()) {
    wait->cancelled = true;
    wait->wakeup->wake();
  }
}

void LoopbackCodeWaiter::deliver(std::string code) {
  if (std::shared_ptr<Wait> wait = endCurrent()) {
    wait->code = std::move(code);
    wait->wakeup->wake();
  }
}

}  // namespace fendix::drive
