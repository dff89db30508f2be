/*
 * Holds the app's shared parts together and brings work on them to the engine thread. The
 * constructor posts the opening of the preference store and the registration of the base methods;
 * codes from the loopback listener are posted to the same thread, and state changes leave through
 * the bridge as events.
 */
#include "shell/app_runtime.h"

#include <iostream>
#include <stdexcept>

#include "shell/app_identity.h"
#include "shell/bridge_params.h"
#include "shell/ledger_service.h"
#include "shell/startup_trace.h"
#include "shell/theme.h"

namespace fendix::shell {

AppRuntime::AppRuntime(std::string mode, std::filesystem::path dataDir)
    : mode_(std::move(mode)), dataDir_(std::move(dataDir)) {
  // Opened on the engine thread while the caller goes on making its window; whatever
  // the engine runs next finds it open.
  engine_.post([this] {
    try {
      preferences_ = std::make_unique<PreferenceStore>(dataDir_);
    } catch (...) {
      // Kept because the constructor's caller has already gone on; preferences() rethrows it at
      // each use. The base methods are still added, so appInfo answers even without a store.
      preferencesError_ = std::current_exception();
    }
    addBaseMethods();
  });
}

PreferenceStore& AppRuntime::preferences() {
  if (!preferences_) std::rethrow_exception(preferencesError_);
  return *preferences_;
}

void AppRuntime::waitUntilOpen() {
  engine_.invoke([this] { preferences(); });
}

AppRuntime::~AppRuntime() {
  // The listener goes before the engine because its callback posts to the engine.
  loopback_.reset();
  engine_.stop();
}

void AppRuntime::addBaseMethods() {
  bridge_.addSync("appInfo", [this](const json::Value&) -> json::Value {
    return json::Object{{"name", kProductName}, {"version", kVersion}, {"identifier", kAppId}, {"mode", mode_}};
  });
  bridge_.addSync("state", [this](const json::Value&) { return state_.toJson(); });
  bridge_.addSync("themeGet", [this](const json::Value&) -> json::Value { return readTheme(preferences()); });
  bridge_.addSync("themeSet", [this](const json::Value& params) -> json::Value {
    const std::string& theme = requiredText(params, "theme");
    if (theme != "light" && theme != "dark") throw std::invalid_argument("Thème inconnu : " + theme);
    // Stored before it is announced: if set throws, no theme event goes out.
    preferences().set(kThemeKey, theme);
    bridge_.emit("theme", theme);
    return theme;
  });
}

void AppRuntime::publishState(EngineState state) {
  state_ = std::move(state);
  if (state_.ready && !state_.early) startupMark("ledger loaded");
  bridge_.emit("state", state_.toJson());
}

void AppRuntime::startLoopback() {
  loopback_ = std::make_unique<LoopbackListener>([this](std::string code) {
    // The listener runs on its own thread, while oauthCode_ is set on the engine thread, so it is
    // read only inside the posted task.
    engine_.post([this, code = std::move(code)] {
      if (oauthCode_) {
        oauthCode_(code);
      } else {
        std::cerr << "fendix: code OAuth reçu sans connexion Google en cours\n";
      }
    });
  });
}

void AppRuntime::startLedger() {
  engine_.invoke([this] { ledger_ = std::make_unique<LedgerService>(*this); });
}

void AppRuntime::saveBeforeExit(std::chrono::milliseconds limit) {
  // Before startLedger there is nothing to write, and this returns at once.
  if (ledger_) ledger_->saveBeforeExit(limit);
}

}  // namespace fendix::shell
