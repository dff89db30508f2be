/*
 * Implements the delay interface on an Asio steady timer, turning the way a wait ends into a bool:
 * true once the delay has run out, false when it was cut short.
 */
#include "vault/delay_timer.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace fendix {

namespace asio = boost::asio;

namespace {

class SteadyDelayTimer : public DelayTimer {
 public:
  explicit SteadyDelayTimer(asio::any_io_executor executor) : timer_(std::move(executor)) {}
  ~SteadyDelayTimer() override { timer_.cancel(); }

  // Setting the expiry cancels the wait under way, as the interface promises.
  Task<bool> wait(std::chrono::milliseconds delay) override {
    timer_.expires_after(delay);
    boost::system::error_code ec;
    // A cancelled wait puts its error in `ec` instead of throwing. `ec` lives in the coroutine's
    // frame, so the result can be read even after the timer is destroyed.
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }

  void cancel() override { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

}  // namespace

std::unique_ptr<DelayTimer> steadyDelayTimer(asio::any_io_executor executor) {
  return std::make_unique<SteadyDelayTimer>(std::move(executor));
}

}  // namespace fendix
