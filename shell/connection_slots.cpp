/*
 * Bounds how many connections are held at once and picks which one gives way when another needs
 * its place. acceptConnections hands each socket to a server, which asks admit for a Slot and
 * reports through waiting, answering and sending what the connection is doing. Those marks decide
 * who can be evicted: an idle connection, or one whose write has stalled. An evicted Slot loses
 * its owner, and its later calls do nothing or return false.
 */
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
  // An eighth of the descriptors, but no fewer than 4 and no more than wanted. For 64 wanted, a
  // limit of 1024 gives 64, 256 gives 32 and 16 gives 4.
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
  // Doubles with each failure in a row: 10 ms after the first, 20 after the second; the eighth
  // reaches 1280 and is cut to 1000.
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
    // If the acceptor is closed during the pause, the loop's condition ends the coroutine.
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

ConnectionSlots::Slot::~Slot() {
  // After an eviction owner_ is null, so the entry is not erased twice.
  if (owner_) owner_->drop(*this);
}

void ConnectionSlots::Slot::waiting() {
  if (!owner_) return;
  waiting_ = true;
  sending_ = false;
  waitingOrder_ = ++owner_->waits_;
}

bool ConnectionSlots::Slot::answering(bool trusted) {
  if (!owner_) return false;
  // Once a connection has shown the token, it keeps that standing for its later requests.
  trusted_ = trusted_ || trusted;
  waiting_ = false;
  if (trusted_) return true;
  std::size_t answering = 0;
  for (const Slot* other : owner_->held_) answering += other != this && !other->waiting_ && !other->trusted_;
  if (answering < owner_->limits_.tokenless) return true;
  // With the share full, a stalled answer without the token is closed to make room; a connection
  // that showed the token is never chosen here.
  if (Slot* stalled = owner_->longestStalled(false)) {
    owner_->evict(*stalled);
    return true;
  }
  return false;
}

void ConnectionSlots::Slot::sending(bool yes) {
  if (!owner_) return;
  // Only the change to sending starts the clock; a repeated true does not extend the time.
  if (yes && !sending_) sendingSince_ = owner_->limits_.now();
  sending_ = yes;
}

bool ConnectionSlots::Slot::stalled() const {
  return sending_ && owner_->limits_.now() - sendingSince_ >= owner_->limits_.stall;
}

ConnectionSlots::Slot* ConnectionSlots::longestStalled(bool anyStalled) const {
  Slot* found = nullptr;
  for (Slot* slot : held_) {
    if (!slot->stalled() || (slot->trusted_ && !anyStalled)) continue;
    // Among the stalled, one without the token goes first, then the longest stalled.
    if (!found || (found->trusted_ && !slot->trusted_) ||
        (found->trusted_ == slot->trusted_ && slot->sendingSince_ < found->sendingSince_))
      found = slot;
  }
  return found;
}

ConnectionSlots::Slot* ConnectionSlots::longestWaiting(bool trusted) const {
  Slot* found = nullptr;
  for (Slot* slot : held_)
    if (slot->waiting_ && slot->trusted_ == trusted && (!found || slot->waitingOrder_ < found->waitingOrder_))
      found = slot;
  return found;
}

std::unique_ptr<ConnectionSlots::Slot> ConnectionSlots::admit(tcp::socket& socket) {
  if (held_.size() >= limits_.cap) {
    // The order of sacrifice: idle without the token, then any stalled answer, then idle with the
    // token. If all are busy, the newcomer gets no slot.
    Slot* victim = longestWaiting(false);
    if (!victim) victim = longestStalled(true);
    if (!victim) victim = longestWaiting(true);
    if (!victim) return nullptr;
    evict(*victim);
  }
  std::unique_ptr<Slot> slot(new Slot(*this, socket));
  // The slot keeps its own position in held_, which drop uses to erase it without a search.
  slot->held_ = held_.insert(held_.end(), slot.get());
  slot->waitingOrder_ = ++waits_;
  return slot;
}

void ConnectionSlots::closeAll() {
  while (!held_.empty()) evict(*held_.front());
}

void ConnectionSlots::evict(Slot& slot) {
  boost::system::error_code ignored;
  slot.socket_->close(ignored);  // its read or write ends with an error and its server lets go
  drop(slot);
}

void ConnectionSlots::drop(Slot& slot) {
  held_.erase(slot.held_);
  slot.owner_ = nullptr;
}

}  // namespace fendix::shell
