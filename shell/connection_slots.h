#pragma once
// What keeps a loopback server usable under a flood of connections from any local
// process: a cap on the connections it holds, so the engine's own files keep room in
// the process's descriptor limit; a smaller share of them for requests that do not show
// the run's token, so a flood of such requests never takes the places the page's own
// calls need; places given back by connections that wait for a request, or whose answer
// is not taken, when a newcomer needs one; and a pause after a failed accept instead of a
// retry at once (a full descriptor table fails every accept until something closes).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

namespace fendix::shell {

// The connections a server may hold: `wanted`, or an eighth of the process's
// descriptor limit when that is lower (never under 4).
std::size_t connectionCap(std::size_t wanted, std::uint64_t descriptorLimit);
// The same with the process's current (soft) limit.
std::size_t connectionCap(std::size_t wanted);

// The pause before the next accept after `failures` failed accepts in a row.
std::chrono::milliseconds acceptRetryDelay(int failures);

// Accepts until the acceptor is closed, handing each connection to `serve`.
boost::asio::awaitable<void> acceptConnections(boost::asio::ip::tcp::acceptor& acceptor,
                                               std::function<void(boost::asio::ip::tcp::socket)> serve);

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct SlotLimits {
  std::size_t cap;        // connections held at most
  std::size_t tokenless;  // of those, answering requests that do not show the token
  // An answer not all taken this long after it started may lose its place to a newcomer:
  // a client that reads a trickle holds it no longer than one that reads nothing.
  std::chrono::steady_clock::duration stall = std::chrono::seconds(5);
  SteadyClock now = [] { return std::chrono::steady_clock::now(); };
};

// The connections one server holds. One thread (the server's io_context) uses it.
class ConnectionSlots {
 public:
  explicit ConnectionSlots(SlotLimits limits) : limits_(std::move(limits)) {}
  // Every place open to every request.
  explicit ConnectionSlots(std::size_t cap) : ConnectionSlots(SlotLimits{cap, cap}) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  class Slot {
   public:
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    // The connection waits for a request: a newcomer may take its place.
    void waiting();
    // A request's header is in; `trusted` when it shows the token, which the connection
    // then keeps for its later requests. Whether the request may be answered: one
    // without the token only while fewer than the share answer such requests (an answer
    // not taken for the stall limit makes room). When false, close the connection.
    [[nodiscard]] bool answering(bool trusted);
    // An answer starts to go out (true), or is all gone (false).
    void sending(bool yes);

   private:
    friend class ConnectionSlots;
    Slot(ConnectionSlots& owner, boost::asio::ip::tcp::socket& socket) : owner_(&owner), socket_(&socket) {}
    bool stalled() const;
    ConnectionSlots* owner_;  // null once dropped
    boost::asio::ip::tcp::socket* socket_;
    std::list<Slot*>::iterator held_;
    bool waiting_ = true;  // a newcomer's request is not in yet
    bool trusted_ = false;
    bool sending_ = false;
    std::uint64_t waitingOrder_ = 0;                  // who waits longest: the smallest
    std::chrono::steady_clock::time_point sendingSince_;  // while sending: when its answer started
  };

  // A place for the connection on `socket` (which must outlive the slot). When every
  // place is taken, one is given back, in this order: the connection waiting longest for
  // a request without having shown the token, the one whose answer has been going out
  // longest past the stall limit (without the token first), the one that showed the
  // token and waits longest for its next request. None when no place can be given back.
  std::unique_ptr<Slot> admit(boost::asio::ip::tcp::socket& socket);
  // Closes every connection held (the server stops).
  void closeAll();
  std::size_t size() const { return held_.size(); }

 private:
  void drop(Slot& slot);
  void evict(Slot& slot);
  // The stalled answer to give back first (without the token only, unless `anyStalled`).
  Slot* longestStalled(bool anyStalled) const;
  Slot* longestWaiting(bool trusted) const;

  SlotLimits limits_;
  std::list<Slot*> held_;
  std::uint64_t waits_ = 0;
};

}  // namespace fendix::shell
