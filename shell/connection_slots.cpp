#include "shell/connection_slots.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace fendix::shell {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::size_t connectionCap(std::size_t wanted, std::uint64_t descriptorLimit) {
  return std::min<std::uint64_t>(wanted, std::max<std::uint64_t>(4, descriptorLimit / 8));
}

std::size_t connectionCap(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  return connectionCap(wanted, limit.rlim_cur);
}

std::chrono::milliseconds acceptRetryDelay(int failures) {
  constexpr std::chrono::milliseconds kFirst{10}, kLongest{1000};
  std::chrono::milliseconds delay = kFirst;
  for (int i = 1; i < failures && delay < kLongest; ++i) delay *= 2;
  return std::min(delay, kLongest);
}

asio::awaitable<void> acceptConnections(tcp::acceptor& acceptor, std::function<void(tcp::socket)> serve) {
  asio::steady_timer pause(acceptor.get_executor());
  int failures = 0;
  while (acceptor.is_open()) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (!ec) {
      failures = 0;
      serve(std::move(socket));
      continue;
    }
    // Typically "too many open files": the waiting connection stays queued, so an
    // immediate retry fails again at once and starves everything else on this thread.
    pause.expires_after(acceptRetryDelay(++failures));
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

ConnectionSlots::Slot::~Slot() {
  if (owner_) owner_->drop(*this);
}

void ConnectionSlots::Slot::waiting(bool yes) {
  if (!owner_ || yes == waiting_) return;
  waiting_ = yes;
  if (yes) {
    waits_ = owner_->waiting_.insert(owner_->waiting_.end(), this);
  } else {
    owner_->waiting_.erase(waits_);
  }
}

std::unique_ptr<ConnectionSlots::Slot> ConnectionSlots::admit(tcp::socket& socket) {
  if (held_.size() >= cap_) {
    if (waiting_.empty()) return nullptr;
    Slot* oldest = waiting_.front();
    boost::system::error_code ignored;
    oldest->socket_->close(ignored);  // its read ends with an error and its server lets go
    drop(*oldest);
  }
  std::unique_ptr<Slot> slot(new Slot(*this, socket));
  slot->held_ = held_.insert(held_.end(), slot.get());
  return slot;
}

void ConnectionSlots::closeAll() {
  while (!held_.empty()) {
    Slot* slot = held_.front();
    boost::system::error_code ignored;
    slot->socket_->close(ignored);
    drop(*slot);
  }
}

void ConnectionSlots::drop(Slot& slot) {
  if (slot.waiting_) waiting_.erase(slot.waits_);
  held_.erase(slot.held_);
  slot.waiting_ = false;
  slot.owner_ = nullptr;
}

}  // namespace fendix::shell
