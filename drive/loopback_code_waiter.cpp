#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <stdexcept>

#include "drive/oauth_loopback.h"

namespace fendix::drive {

namespace asio = boost::asio;

struct LoopbackCodeWaiter::Wait {
  explicit Wait(const asio::any_io_executor& executor) : timer(executor) {}
  asio::steady_timer timer;
  std::optional<std::string> code;
  bool replaced = false;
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
    current_->timer.cancel();
  }
  auto wait = std::make_shared<Wait>(executor_);
  current_ = wait;
  if (listener_.expectState) listener_.expectState(state);
  wait->timer.expires_after(limit);
  try {
    if (listening) listening();
  } catch (...) {
    if (current_ == wait) {
      current_.reset();
      stopExpecting();
    }
    throw;
  }
  if (!wait->code && !wait->replaced) {
    boost::system::error_code ignored;
    co_await wait->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  if (current_ == wait) {
    current_.reset();
    stopExpecting();
  }
  if (wait->code) co_return std::move(*wait->code);
  if (wait->replaced) throw std::runtime_error(kSignInReplaced);
  throw std::runtime_error(kSignInTimedOut);
}

void LoopbackCodeWaiter::deliver(std::string code) {
  if (!current_) return;
  std::shared_ptr<Wait> wait = std::move(current_);
  current_.reset();
  stopExpecting();
  wait->code = std::move(code);
  wait->timer.cancel();
}

}  // namespace fendix::drive
