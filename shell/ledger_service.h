#pragma once
// The ledger on the engine thread: the app's one LedgerController, its `state` event,
// and the bridge methods through which the screens read their view models and act.
// The method list, with parameters and answers, heads ledger_service.cpp.

#include <chrono>
#include <memory>

namespace fendix::shell {

class AppRuntime;

class LedgerService {
 public:
  // Engine thread. Creates the controller over the runtime's data folder, registers the
  // methods, publishes the state on every change and starts the controller's init.
  explicit LedgerService(AppRuntime& runtime);
  ~LedgerService();
  LedgerService(const LedgerService&) = delete;
  LedgerService& operator=(const LedgerService&) = delete;

  // Any thread but the engine's. Writes the changes not yet written (the one armed by
  // the last edit, or one that failed) and waits for that, at most `limit`.
  void saveBeforeExit(std::chrono::milliseconds limit);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace fendix::shell
