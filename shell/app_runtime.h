#pragma once
// What fendix and fendix-cli serve share: the engine thread, the bridge and its base
// methods, the device preference store, the current engine state and the OAuth
// loopback listener. The transports (window, browser mode) are added around it.

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/bridge.h"
#include "shell/engine.h"
#include "shell/engine_state.h"
#include "shell/loopback_listener.h"
#include "shell/platform.h"
#include "vault/device_state.h"

namespace fendix::shell {

class LedgerService;

class AppRuntime {
 public:
  // `mode` is "window" or "browser", as appInfo reports it. The device's data (the
  // preference store among it) lives in `dataDir`.
  AppRuntime(std::string mode, std::filesystem::path dataDir);
  ~AppRuntime();  // stops the engine first, so nothing runs while the parts go
  AppRuntime(const AppRuntime&) = delete;
  AppRuntime& operator=(const AppRuntime&) = delete;

  Engine& engine() { return engine_; }
  // Engine thread only (or before any transport is running).
  Bridge& bridge() { return bridge_; }
  // Engine thread only. Throws what kept the store from opening.
  PreferenceStore& preferences();
  // Waits for the device's preference store, which opens on the engine thread while the
  // constructor's caller goes on; throws what kept it from opening.
  void waitUntilOpen();
  const std::filesystem::path& dataDir() const { return dataDir_; }
  const std::string& mode() const { return mode_; }

  // The platform services the engine may call (folder dialog, confirm, open URL).
  void setPlatform(Platform* platform) { platform_ = platform; }
  Platform* platform() const { return platform_; }

  // Engine thread: the flags the page shows; every change is pushed as a `state` event.
  void publishState(EngineState state);
  const EngineState& state() const { return state_; }

  // Binds the loopback listener (127.0.0.1, system-chosen port) and starts its thread.
  // Throws std::runtime_error("loopback bind failed: …").
  void startLoopback();
  // The listener, once started: its port, and the state the sign-in in progress expects.
  LoopbackListener* loopback() { return loopback_.get(); }
  // Engine thread: who receives the authorization codes (the Google sign-in).
  void setOAuthCodeHandler(std::function<void(std::string code)> handler) { oauthCode_ = std::move(handler); }

  // Creates the ledger controller on the engine thread, registers the screens' methods
  // (shell/ledger_service.cpp) and starts the controller's init. Once, after setPlatform.
  void startLedger();
  // Before the app ends (any thread but the engine's): writes the ledger's changes not
  // yet written, waiting at most `limit`.
  void saveBeforeExit(std::chrono::milliseconds limit);

 private:
  void addBaseMethods();

  Engine engine_;  // first member: destroyed last
  std::string mode_;
  std::filesystem::path dataDir_;
  std::unique_ptr<PreferenceStore> preferences_;
  std::exception_ptr preferencesError_;
  Bridge bridge_;
  EngineState state_;
  Platform* platform_ = nullptr;
  std::function<void(std::string)> oauthCode_;
  std::unique_ptr<LoopbackListener> loopback_;
  std::unique_ptr<LedgerService> ledger_;  // last member: gone first
};

}  // namespace fendix::shell
