/*
 * Waiting is sleeping on a timer whose cancellation is the signal, with the flag telling a wake
 * from a timeout.
 */
#include "vault/later.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace fendix {

namespace asio = boost::asio;

Wakeup::Wakeup(asio::any_io_executor executor) : timer_(std::move(executor)) {}

void Wakeup::wake() {
  woken_ = true;
  timer_.cancel();
}

Task<bool> waitForWakeup(std::shared_ptr<Wakeup> wakeup, std::optional<std::chrono::steady_clock::duration> limit) {
  if (wakeup->woken_) co_return true;
  if (limit)
    wakeup->timer_.expires_after(*limit);
  else
    wakeup->timer_.expires_at(asio::steady_timer::time_point::max());
  // Cancelling ends the wait with an error, captured here so that it does not throw.
  boost::system::error_code ignored;
  co_await wakeup->timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  co_return wakeup->woken_;
}

Task<void> waitForAll(std::shared_ptr<WaitGroup> group) {
  // With nothing running, no done() would come to wake the waiter.
  if (group->running_ == 0) co_return;
  std::shared_ptr<Wakeup> wakeup = group->wakeup_;
  co_await waitForWakeup(wakeup);
}

}  // namespace fendix
