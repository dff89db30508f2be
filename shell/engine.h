#pragma once
// The engine thread: one event loop on which the bridge's handlers, the ledger and all
// asynchronous work run, one after another, without locks. Other threads (the window,
// the loopback listener) hand it work with post().

#include <functional>
#include <memory>

namespace fendix::shell {

class Engine {
 public:
  Engine();  // starts the thread
  ~Engine();  // stops and joins it
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs `task` on the engine thread, later. Safe from any thread.
  void post(std::function<void()> task);

  // Runs `task` on the engine thread and waits for it (at once when already there).
  // Exceptions reach the caller.
  void invoke(std::function<void()> task);

  // Stops the loop and joins the thread; pending work is dropped. Idempotent.
  void stop();

  bool onEngineThread() const;
  bool running() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace fendix::shell
