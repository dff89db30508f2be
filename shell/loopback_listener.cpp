// Beast stays in this file only: it is heavy to compile.
#include "shell/loopback_listener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/system_error_text.h"
#include "shell/connection_slots.h"
#include "shell/secret_text.h"

namespace fendix::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Returns the raw, undecoded text after the first "code=". In "/?code=abc&state=x" the key is at
// 2, the value starts at 7 and '&' is at 10, which gives "abc". An empty value gives an empty
// string, not nullopt.
std::optional<std::string> findOAuthCode(std::string_view target) {
  static constexpr std::string_view kKey = "code=";
  std::size_t at = target.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at + kKey.size();
  // A delimiter that isn't found yields npos, the largest size_t, so min falls back to the next
  // one or to the end of the target.
  std::size_t end = std::min({target.find('&', start), target.find(kKey, start), target.size()});
  return std::string(target.substr(start, end - start));
}

// Compares whole names, and the first match wins; the value is not percent-decoded. With
// "/?code=a&state=xyz#f" the fragment is cut first, then "state" gives "xyz". A name without '='
// gives an empty string, an absent one nullopt.
std::optional<std::string> findQueryParam(std::string_view target, std::string_view name) {
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  if (std::size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

namespace {

// A sign-in needs one connection; browsers open a few spare ones ahead of time.
constexpr std::size_t kMaxConnections = 16;
// The redirect's request comes at once; a connection that sends none is closed soon.
constexpr auto kRequestTimeout = std::chrono::seconds(10);

}  // namespace

// The io thread runs the connections and calls onCode; other threads reach only expectedState,
// under stateMutex, and port. onCode is set before the thread starts, so it needs no lock.
struct LoopbackListener::Impl {
  ConnectionSlots slots{connectionCap(kMaxConnections)};  // before io: the connections' frames go with io
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::uint16_t port = 0;  // written before the thread starts, read-only after
  CodeHandler onCode;
  std::mutex stateMutex;
  std::optional<std::string> expectedState;

  bool stateMatches(std::string_view target) {
    std::optional<std::string> got = findQueryParam(target, "state");
    std::lock_guard lock(stateMutex);
    // With no expected state, or an empty one, nothing matches, so a code arriving outside a
    // sign-in is refused.
    return expectedState && !expectedState->empty() && got && sameSecret(*got, *expectedState);
  }
};

namespace {

// Serves one request per connection, on the io thread. The raw Impl pointer stays valid because
// the destructor joins that thread before Impl goes.
asio::awaitable<void> answer(LoopbackListener::Impl* impl, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  // Declared after the stream, so the slot is released while its socket still exists.
  std::unique_ptr<ConnectionSlots::Slot> slot = impl->slots.admit(stream.socket());
  if (!slot) co_return;
  // Set once, so this single deadline covers both reading the request and writing the reply.
  stream.expires_after(kRequestTimeout);
  beast::flat_buffer buffer;
  // With empty_body, a request carrying a body ends in ec, as does a header over the limit below.
  http::request_parser<http::empty_body> parser;
  parser.header_limit(16 * 1024);
  beast::error_code ec;
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  // Closed, timed out, dropped for a newcomer or not HTTP: nobody to answer.
  if (ec || !slot->answering(false)) co_return;

  std::string_view target = parser.get().target();
  if (std::optional<std::string> code = findOAuthCode(target)) {
    if (impl->stateMatches(target)) {
      try {
        // Runs before the reply is written, so a slow handler delays this page and the other
        // connections. An exception is logged here and the browser still gets its answer.
        impl->onCode(std::move(*code));
      } catch (const std::exception& e) {
        std::cerr << "fendix: code OAuth non transmis : " << e.what() << "\n";
      }
    } else {
      std::cerr << "fendix: code OAuth ignoré : aucune connexion en cours avec ce state\n";
    }
  }

  // The reply is the same whether the code was passed on, ignored or absent.
  http::response<http::string_body> res{http::status::ok, parser.get().version()};
  res.set(http::field::content_type, "text/plain; charset=UTF-8");
  res.keep_alive(false);
  res.body() = kLoopbackReply;
  // Computes Content-Length from the body, so it has to come after the body is set.
  res.prepare_payload();
  co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

// Binding happens on the caller's thread, so a failure throws from here and port() is valid as
// soon as the constructor returns. The host must be a numeric address: make_address resolves no
// names.
LoopbackListener::LoopbackListener(CodeHandler onCode, std::string_view host) : impl_(std::make_unique<Impl>()) {
  impl_->onCode = std::move(onCode);
  try {
    // Port 0 lets the system pick a free port, which is read back from the acceptor after the
    // bind.
    tcp::endpoint endpoint(asio::ip::make_address(std::string(host)), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
  } catch (const std::exception& e) {
    const auto* se = dynamic_cast<const boost::system::system_error*>(&e);
    // Asio's socket errors are errno values on this system.
    throw std::runtime_error("loopback bind failed: " + (se ? systemErrorText(se->code().value()) : std::string(e.what())));
  }
  Impl* impl = impl_.get();
  asio::co_spawn(impl->io,
                 acceptConnections(impl->acceptor,
                                   [impl](tcp::socket socket) {
                                     asio::co_spawn(impl->io, answer(impl, std::move(socket)), asio::detached);
                                   }),
                 asio::detached);
  // Started last: run() returns as soon as it has no work, so the accept loop must already be
  // queued.
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

// stop() lets a running handler finish, and join waits for it. The listener must therefore not be
// destroyed from inside onCode, where the thread would join itself. Suspended connections are
// destroyed with io.
LoopbackListener::~LoopbackListener() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t LoopbackListener::port() const { return impl_->port; }

// Passing nullopt ends the wait: later redirects are still answered, but their codes are ignored.
void LoopbackListener::expectState(std::optional<std::string> state) {
  std::lock_guard lock(impl_->stateMutex);
  impl_->expectedState = std::move(state);
}

}  // namespace fendix::shell
