#pragma once
// Browser mode put together: the runtime, the platform services drawn by the page, and
// the HTTP server on 127.0.0.1 with a fresh token.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/app_runtime.h"
#include "shell/browser_platform.h"
#include "shell/browser_server.h"

namespace fendix::shell {

class BrowserMode {
 public:
  // Serves on 127.0.0.1:port (0: the system chooses). Throws when it cannot bind.
  BrowserMode(std::filesystem::path dataDir, std::uint16_t port);
  ~BrowserMode();

  AppRuntime& runtime() { return *runtime_; }
  BrowserPlatform& platform() { return *platform_; }
  std::uint16_t port() const { return server_->port(); }
  const std::string& token() const { return token_; }
  std::string url() const { return server_->url(); }

 private:
  std::string token_;
  std::unique_ptr<AppRuntime> runtime_;
  std::unique_ptr<BrowserPlatform> platform_;
  std::unique_ptr<BrowserServer> server_;
};

}  // namespace fendix::shell
