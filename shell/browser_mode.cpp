/*
 * Wires browser mode together in order of need and takes it down in reverse. The platform is built
 * on the engine's thread once the runtime is open; the server then gets the engine, the bridge and
 * callbacks that read the runtime and the platform. Those callbacks capture this, so the server
 * goes first at destruction.
 */
#include "shell/browser_mode.h"

#include "shell/theme.h"

namespace fendix::shell {

BrowserMode::BrowserMode(std::filesystem::path dataDir, std::uint16_t port)
    : token_(randomToken()), runtime_(std::make_unique<AppRuntime>("browser", std::move(dataDir))) {
  runtime_->waitUntilOpen();
  runtime_->engine().invoke([this] { platform_ = std::make_unique<BrowserPlatform>(runtime_->bridge()); });
  runtime_->setPlatform(platform_.get());

  BrowserServerOptions options;
  options.port = port;
  options.token = token_;
  options.theme = [this] { return readTheme(runtime_->preferences()); };
  // Called afresh for each event stream, so a reloaded page gets the state and questions of that
  // moment.
  options.greeting = [this] {
    std::vector<std::pair<std::string, json::Value>> events{{"state", runtime_->state().toJson()}};
    for (json::Value& d : platform_->openDialogs()) events.emplace_back("dialog", std::move(d));
    return events;
  };
  server_ = std::make_unique<BrowserServer>(runtime_->engine(), runtime_->bridge(), embeddedDocuments(),
                                            std::move(options));
}

BrowserMode::~BrowserMode() {
  server_.reset();
  runtime_->engine().stop();  // nothing may call into the platform once it is gone
}

}  // namespace fendix::shell
