#pragma once
// Browser mode: the page in an ordinary browser, served over HTTP on 127.0.0.1 only.
// Every bridge call needs the run's random token; the Host header must name this
// server and a cross-site Origin is refused, so other sites and other hosts' names
// (DNS rebinding) cannot reach the engine. All of this is judged on a request's header:
// the body of a refused request is never read, and only a call with the token has its
// body read, up to the size of a ledger import. The server holds a bounded number of
// connections, so a flood from any local process cannot use up the process's files, and
// requests without the token get a small share of them, so such a flood never keeps the
// page's calls out.
//
//   GET  /...            the embedded documents, as the window serves them
//   GET  /_app/theme.js  marks the root with the stored theme before the first paint
//   POST /api            {"method", "params"} + header X-Fendix-Token → {"value"} or {"message"}
//   GET  /api/events?token=…   server-sent events: the bridge's events

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "shell/bridge.h"
#include "shell/documents.h"
#include "shell/engine.h"

namespace fendix::shell {

struct BrowserServerOptions {
  std::uint16_t port = 0;  // 0: the system chooses
  std::string token;
  std::function<std::string()> theme;  // the stored theme, "light" or "dark"
  // Events sent first to every page that connects (the current state, open questions).
  std::function<std::vector<std::pair<std::string, json::Value>>()> greeting;
  // The clock that tells how long an answer has gone untaken; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> now;
};

class BrowserServer {
 public:
  // Binds 127.0.0.1:port and serves on the engine's loop. Throws std::runtime_error.
  // Destroy it before the engine.
  BrowserServer(Engine& engine, Bridge& bridge, DocumentTable documents, BrowserServerOptions options);
  ~BrowserServer();
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  std::uint16_t port() const;
  // The address to open, token included: http://127.0.0.1:PORT/#token=…
  std::string url() const;

  struct State;

 private:
  Engine& engine_;
  std::shared_ptr<State> state_;
};

// 32 random bytes as hex, from the system's secure source.
std::string randomToken();

}  // namespace fendix::shell
