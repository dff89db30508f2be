#pragma once
// What keeps a loopback server usable under a flood of connections from any local
// process: a cap on the connections it holds, so the engine's own files keep room in
// the process's descriptor limit; the connection that has waited longest for a request
// dropped to make room for a new one; and a pause after a failed accept instead of a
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

// The connections one server holds. One thread (the server's io_context) uses it.
class ConnectionSlots {
 public:
  explicit ConnectionSlots(std::size_t cap) : cap_(cap) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  class Slot {
   public:
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    // While the connection waits for a request, a newcomer may take its place.
    void waiting(bool yes);

   private:
    friend class ConnectionSlots;
    Slot(ConnectionSlots& owner, boost::asio::ip::tcp::socket& socket) : owner_(&owner), socket_(&socket) {}
    ConnectionSlots* owner_;  // null once dropped
    boost::asio::ip::tcp::socket* socket_;
    std::list<Slot*>::iterator held_, waits_;
    bool waiting_ = false;
  };

  // A place for the connection on `socket` (which must outlive the slot): when every
  // place is taken, the connection waiting longest for a request is closed to make
  // room; none when every connection is busy.
  std::unique_ptr<Slot> admit(boost::asio::ip::tcp::socket& socket);
  // Closes every connection held (the server stops).
  void closeAll();
  std::size_t size() const { return held_.size(); }

 private:
  void drop(Slot& slot);

  std::size_t cap_;
  std::list<Slot*> held_;
  std::list<Slot*> waiting_;  // oldest first
};

}  // namespace fendix::shell
