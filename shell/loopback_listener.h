#pragma once
// The OAuth loopback listener: a minimal HTTP server on 127.0.0.1, on a port the system
// chooses, that receives the browser's redirect at the end of a Google sign-in and hands
// the authorization code over. It runs on a thread of its own for the app's whole life.
//
// A code is handed over only when the request also carries the `state` that the
// sign-in in progress sent (expectState); any other code is dropped. Every request gets
// the same short confirmation text.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fendix::shell {

inline constexpr std::string_view kLoopbackReply = "Zorbel Budget : connecté, vous pouvez fermer cet onglet.";

class LoopbackListener {
 public:
  // Called on the listener's thread with the code exactly as it appeared in the target.
  using CodeHandler = std::function<void(std::string code)>;

  // Binds `host` (the IPv4 loopback address in the app) on port 0 and starts the
  // thread. Throws std::runtime_error("loopback bind failed: <reason>").
  explicit LoopbackListener(CodeHandler onCode, std::string_view host = "127.0.0.1");
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const;

  // The `state` of the sign-in in progress; none drops every code. Any thread.
  void expectState(std::optional<std::string> state);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The text after the first "code=" of a request target, up to the first "&", the next
// "code=" or the end; none when the target has no "code=". Not percent-decoded.
std::optional<std::string> findOAuthCode(std::string_view target);

// The raw value of query parameter `name` in a request target, or none.
std::optional<std::string> findQueryParam(std::string_view target, std::string_view name);

}  // namespace fendix::shell
