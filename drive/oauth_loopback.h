#pragma once
// What the Google sign-in needs from the shell's OAuth loopback listener: its port, and
// the authorization code that the browser brings back for one sign-in.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "vault/storage_backend.h"

namespace fendix::drive {

class OAuthLoopback {
 public:
  virtual ~OAuthLoopback() = default;
  // The listener's port; none when it cannot be had.
  virtual std::optional<std::uint16_t> port() = 0;
  // Waits for the code of the sign-in that sent `state`, as it appeared in the request
  // (still percent-encoded). `listening` is called once the code can be received: that
  // is when the browser may be sent away. Fails when `limit` passes first, or when a
  // newer wait takes over (one sign-in at a time).
  virtual Task<std::string> waitForCode(std::string state, std::chrono::milliseconds limit,
                                        std::function<void()> listening) = 0;
  // Ends the wait in progress at once, failing it with kSignInCancelled; nothing when
  // none waits.
  virtual void cancelWait() = 0;
};

// The engine-side half of a loopback listener that runs on a thread of its own and
// checks `state` itself (the shell's): this object tells it which state to expect and
// receives, on the engine thread, the codes it lets through.
class LoopbackCodeWaiter : public OAuthLoopback, public std::enable_shared_from_this<LoopbackCodeWaiter> {
 public:
  struct Listener {
    std::function<std::optional<std::uint16_t>()> port;
    // The state the listener must see next to a code; none makes it drop every code.
    std::function<void(std::optional<std::string> state)> expectState;
  };

  // Owned by a shared_ptr: a wait keeps its waiter alive.
  LoopbackCodeWaiter(boost::asio::any_io_executor executor, Listener listener);

  std::optional<std::uint16_t> port() override;
  Task<std::string> waitForCode(std::string state, std::chrono::milliseconds limit,
                                std::function<void()> listening) override;

  void cancelWait() override;

  // Engine thread: a code the listener accepted. Without a sign-in waiting it is dropped.
  void deliver(std::string code);

  struct Wait;

 private:
  void stopExpecting();
  // The wait in progress, no longer current, and the listener told to expect nothing.
  std::shared_ptr<Wait> endCurrent();

  boost::asio::any_io_executor executor_;
  Listener listener_;
  std::shared_ptr<Wait> current_;
};

inline constexpr const char* kSignInReplaced = "Connexion Google interrompue : une nouvelle connexion a été lancée.";
inline constexpr const char* kSignInTimedOut = "Connexion Google expirée : le navigateur n'a rien renvoyé à temps.";
// The user gave up waiting for the browser; the chooser shows nothing for it.
inline constexpr const char* kSignInCancelled = "Connexion Google annulée.";

}  // namespace fendix::drive
