// Beast stays in this file only: it is heavy to compile.
#include "shell/browser_server.h"

#include <sys/random.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <list>
#include <stdexcept>

#include "core/system_error_text.h"
#include "shell/connection_slots.h"
#include "shell/engine_io.h"
#include "shell/secret_text.h"
#include "shell/theme.h"

namespace fendix::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string randomToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked, so each turn asks for the rest, starting at
    // got.
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("Aucune source aléatoire sûre disponible.");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // The high half of the byte comes first: 0xA7 gives "a7", so 32 bytes make 64 characters.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

namespace {

// A bridge call's body is read only once its header has passed every check, the token
// included. The method is named inside the body, so every call is allowed the size of
// the largest one, a ledger import (text).
constexpr std::size_t kMaxCallBody = 64 * 1024 * 1024;
// The parser stops a longer header with an error, and serveConnection then closes without an
// answer.
constexpr std::size_t kMaxHeader = 16 * 1024;
constexpr std::size_t kMaxConnections = 64;  // pages, their event streams and the browser's spare connections
// A page's documents come over the few connections a browser opens to a host (six at
// most): requests without the token never hold more places than this.
constexpr std::size_t kTokenlessConnections = 8;
// An answer no one takes (a client that asks and never reads, or reads a trickle) holds
// its place no longer than this once another connection needs one.
constexpr auto kStallLimit = std::chrono::seconds(5);
// A request's header (or the next one, on a kept-alive connection) is short: a
// connection that sends none within this is closed.
constexpr auto kHeaderTimeout = std::chrono::seconds(10);
constexpr auto kTransferTimeout = std::chrono::seconds(60);  // a call's body, an answer
constexpr auto kHeartbeat = std::chrono::seconds(20);

// One open event stream. broadcast appends to queue and cancels wake, which serves as a signal
// rather than a clock; streamEvents sleeps on wake and drains the queue. Both run on the engine's
// loop, so there is no lock.
struct EventClient {
  explicit EventClient(asio::io_context& io) : wake(io) {}
  std::deque<std::string> queue;
  asio::steady_timer wake;
  bool closed = false;
};


std::string lower(std::string_view s) {
  std::string out;
  // tolower is undefined for a negative char, hence the cast to unsigned char first.
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Frames an event for the stream: a line break inside the payload would end its data field, so
// each line gets its own "data: ", and a blank line closes the event. Name "a" with data "1\n2"
// gives "event: a\ndata: 1\ndata: 2\n\n". On the last line nl is npos, and substr stops at the end
// of the text.
std::string eventText(const std::string& name, const json::Value& payload) {
  std::string text = "event: " + name + "\n";
  std::string data = json::write(payload);
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = data.find('\n', start);
    text += "data: " + data.substr(start, nl - start) + "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return text + "\n";
}

}  // namespace

// What the server's coroutines share. Each connection holds it by shared_ptr, so it can outlive
// the BrowserServer until the last of them ends. The loop and the bridge are held by reference and
// must outlive that use.
struct BrowserServer::State {
  // slots is declared before options, so options.now is read before the parameter is moved from.
  State(asio::io_context& io, Bridge& bridge, DocumentTable documents, BrowserServerOptions options)
      : io(io), acceptor(io), slots(slotLimits(options.now)), bridge(bridge), documents(documents),
        options(std::move(options)) {}

  // Tokenless requests get at most half of the places, and at least one. A cap of 32 gives min(8,
  // 16) = 8; a cap of 4 gives min(8, 2) = 2.
  static SlotLimits slotLimits(const SteadyClock& now) {
    std::size_t cap = connectionCap(kMaxConnections);
    SlotLimits limits{cap, std::min(kTokenlessConnections, std::max<std::size_t>(1, cap / 2)), kStallLimit};
    if (now) limits.now = now;
    return limits;
  }

  asio::io_context& io;
  tcp::acceptor acceptor;
  ConnectionSlots slots;
  Bridge& bridge;
  DocumentTable documents;
  BrowserServerOptions options;
  std::uint16_t port = 0;
  int subscription = 0;
  std::list<std::shared_ptr<EventClient>> clients;
  bool stopped = false;

  // The text is rendered once and copied to each queue. cancel only schedules the end of a wait,
  // so no stream can leave clients while this loop walks it.
  void broadcast(const std::string& name, const json::Value& payload) {
    std::string text = eventText(name, payload);
    for (auto& c : clients) {
      c->queue.push_back(text);
      c->wake.cancel();
    }
  }

  // The port must be there and match: on port 8080 "LOCALHOST:8080" passes, while "localhost"
  // alone does not.
  bool hostAllowed(std::string_view host) const {
    std::string h = lower(host), p = ":" + std::to_string(port);
    return h == "127.0.0.1" + p || h == "localhost" + p;
  }

  // Requests a page makes itself carry no Origin (navigation) or this server's own.
  bool originAllowed(std::string_view origin) const {
    if (origin.empty()) return true;
    std::string o = lower(origin), p = ":" + std::to_string(port);
    return o == "http://127.0.0.1" + p || o == "http://localhost" + p;
  }

  // Runs on the engine's loop, and a second call does nothing. stopped is set first because the
  // coroutines test it when they resume. Unsubscribing ends the broadcasts, closing the acceptor
  // ends the accept loop, closed ends the event streams, and closeAll makes reads and writes still
  // under way fail.
  void teardown() {
    if (stopped) return;
    stopped = true;
    bridge.unsubscribe(subscription);
    beast::error_code ec;
    acceptor.close(ec);
    for (auto& c : clients) {
      c->closed = true;
      c->wake.cancel();
    }
    slots.closeAll();
  }
};

namespace {

using State = BrowserServer::State;
using Response = http::response<http::string_body>;
using RequestParser = http::request_parser<http::string_body>;

// Awaits a bridge call, which may answer later through its reply. The initiation holds
// only pointers: g++ 12 destroys a by-value initiation twice inside Asio's coroutine.
struct BridgeCall {
  // These point into callBridge's frame, which stays alive while that coroutine is suspended on
  // the call.
  const Bridge* bridge;
  std::string* method;
  json::Value* params;

  template <class Handler>
  void operator()(Handler&& handler) const {
    // The completion handler can only be moved; behind a shared_ptr, the reply lambda that carries
    // it can be copied. Invoking it uses it up, so a call must reply once.
    auto h = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    bridge->call(*method, std::move(*params), [h](BridgeResult r) {
      auto ex = asio::get_associated_executor(*h);
      // Posted rather than run here: a method that replies at once would otherwise resume the
      // coroutine from inside bridge->call.
      asio::post(ex, [h, r = std::move(r)]() mutable { std::move (*h)(std::move(r)); });
    });
  }
};

asio::awaitable<BridgeResult> callBridge(const Bridge& bridge, std::string method, json::Value params) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(BridgeResult)>(
      BridgeCall{&bridge, &method, &params}, asio::use_awaitable);
}

// Leaves the length and the keep-alive choice unset; send fills in both before writing.
Response textResponse(http::status status, unsigned version, std::string_view type, std::string body) {
  Response res{status, version};
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = std::move(body);
  return res;
}

Response jsonResponse(http::status status, unsigned version, std::string_view key, json::Value v) {
  return textResponse(status, version, "application/json; charset=utf-8", json::write(json::Object{{std::string(key), std::move(v)}}));
}

Response documentResponse(State& s, const http::request<http::string_body>& req, std::string_view path) {
  if (path == "/_app/theme.js") {
    return textResponse(http::status::ok, req.version(), "text/javascript; charset=utf-8",
                        themeBootScript(s.options.theme ? s.options.theme() : "dark"));
  }
  ResolvedDocument doc = resolveDocument(s.documents, path);
  if (!doc.document) return textResponse(http::status::not_found, req.version(), "text/plain; charset=utf-8", "Introuvable");
  Response res{http::status::ok, req.version()};
  res.set(http::field::content_type, doc.contentType);
  // Paths under immutable/ may be kept for 365 days without asking again; for the others the
  // browser must check with the server before reusing its copy.
  res.set(http::field::cache_control, path.starts_with("/_app/immutable/") ? "max-age=31536000, immutable" : "no-cache");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  // No page may show this document inside a frame.
  res.set("Content-Security-Policy", "frame-ancestors 'none'");
  res.body() = std::string(doc.document->content);
  return res;
}

constexpr std::string_view kTooLarge = "Requête trop volumineuse";

// Without a '?', find gives npos and the whole target is the path; "/api/events?token=ab" gives
// "/api/events".
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// Takes everything after "?token=" as it stands, so the token must be the only query parameter:
// "?token=ab&x=1" yields "ab&x=1", which does not match.
std::optional<std::string_view> eventsToken(std::string_view target) {
  std::size_t at = target.find("?token=");
  if (at == std::string_view::npos) return std::nullopt;
  return target.substr(at + 7);
}

// Whether the request shows the run's token: a bridge call, or the page's event stream.
bool showsToken(const State& s, const RequestParser& parser) {
  const auto& req = parser.get();
  std::string_view path = pathOf(req.target());
  // This result only decides which share of the places the connection counts against; refusal
  // makes its own token test before anything is served.
  if (path == "/api") return sameSecret(req["X-Fendix-Token"], s.options.token);
  std::optional<std::string_view> token = eventsToken(req.target());
  return path == "/api/events" && token && sameSecret(*token, s.options.token);
}

// The answer to a request refused on its header alone, before any of its body is
// read; none when it may go on.
std::optional<Response> refusal(const State& s, const RequestParser& parser) {
  const auto& req = parser.get();
  unsigned v = req.version();
  auto text = [v](http::status status, std::string_view body) {
    return textResponse(status, v, "text/plain; charset=utf-8", std::string(body));
  };
  // Host and origin are checked before the path is looked at, so they hold for the documents as
  // well as for the bridge.
  if (!s.hostAllowed(req[http::field::host])) return text(http::status::forbidden, "Hôte refusé");
  if (!s.originAllowed(req[http::field::origin])) return text(http::status::forbidden, "Origine refusée");
  std::string_view path = pathOf(req.target());
  if (path == "/api") {
    if (req.method() != http::verb::post) return jsonResponse(http::status::method_not_allowed, v, "message", "POST attendu");
    if (!sameSecret(req["X-Fendix-Token"], s.options.token))
      return jsonResponse(http::status::forbidden, v, "message", "Jeton manquant ou invalide");
    // A chunked body announces no length and passes here as 0; the body limit set in
    // serveConnection counts it during the read.
    if (parser.content_length().value_or(0) > kMaxCallBody)
      return jsonResponse(http::status::payload_too_large, v, "message", std::string(kTooLarge));
    return std::nullopt;
  }
  if (path == "/api/events") {
    std::optional<std::string_view> token = eventsToken(req.target());
    if (req.method() != http::verb::get || !token || !sameSecret(*token, s.options.token))
      return jsonResponse(http::status::forbidden, v, "message", "Jeton manquant ou invalide");
  } else if (req.method() != http::verb::get && req.method() != http::verb::head) {
    return text(http::status::method_not_allowed, "Méthode refusée");
  }
  // Event streams and documents take no body. One left unread on a kept-alive connection would be
  // parsed as the start of the next request.
  if (parser.chunked() || parser.content_length().value_or(0) > 0) return text(http::status::payload_too_large, kTooLarge);
  return std::nullopt;
}

// Maps a call's outcome to a status: 400 when the body is not JSON or has no text "method", 200
// with "value" on success, 422 with "message" when the method fails. Both references must stay
// valid across the wait; the caller's frame holds the state and the parser.
asio::awaitable<Response> apiResponse(State& s, const http::request<http::string_body>& req) {
  unsigned v = req.version();
  json::Value body;
  try {
    body = json::parse(req.body());
  } catch (const std::exception&) {
    co_return jsonResponse(http::status::bad_request, v, "message", "Requête invalide");
  }
  const json::Value* method = body.find("method");
  if (!method || !method->isString()) co_return jsonResponse(http::status::bad_request, v, "message", "Requête invalide");
  std::string name = method->asString();
  json::Value params;
  // Without "params" the method receives a null value.
  if (const json::Value* p = body.find("params")) params = *p;
  // Named locals, not temporaries, go into co_await: g++ 12 mishandles the latter.
  BridgeResult r = co_await callBridge(s.bridge, std::move(name), std::move(params));
  if (r.ok) co_return jsonResponse(http::status::ok, v, "value", std::move(r.value));
  co_return jsonResponse(http::status::unprocessable_entity, v, "message", std::move(r.message));
}

// The stream stays the caller's: the connection's slot refers to its socket.
asio::awaitable<void> streamEvents(std::shared_ptr<State> s, beast::tcp_stream& stream, ConnectionSlots::Slot& slot,
                                   unsigned version) {
  beast::error_code ec;
  http::response<http::empty_body> head{http::status::ok, version};
  head.set(http::field::content_type, "text/event-stream");
  head.set(http::field::cache_control, "no-store");
  http::response_serializer<http::empty_body> sr{head};
  // A stream may stay quiet for as long as the page is open, so the deadline set for reading the
  // header must not cut it. A reader that takes nothing is left to the slot's stall clock.
  stream.expires_never();
  slot.sending(true);
  co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  slot.sending(false);
  // The server may have been torn down during the write. A client added after that would never be
  // marked closed.
  if (ec || s->stopped) co_return;

  auto client = std::make_shared<EventClient>(s->io);
  // The greeting is queued and the client listed with no wait in between, so on this loop no event
  // can slip between the state sent and the first broadcast.
  if (s->options.greeting)
    for (const auto& [name, payload] : s->options.greeting()) client->queue.push_back(eventText(name, payload));
  s->clients.push_back(client);

  while (!client->closed) {
    if (client->queue.empty()) {
      client->wake.expires_after(kHeartbeat);
      // Ends in one of two ways: a cancel sets ec, and the loop looks at closed and queue again; a
      // full heartbeat of silence leaves ec clear.
      co_await client->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      // A line that starts with a colon is a comment the page ignores. Writing it lets a vanished
      // client show up as a write error.
      if (!ec && client->queue.empty()) client->queue.push_back(": keep-alive\n\n");
      continue;
    }
    // The chunk is a local because broadcast may append to the queue during the write. A cancel
    // that comes then finds no wait to end, but the loop tests the queue before it sleeps, so the
    // new text goes out on the next turn.
    std::string chunk;
    for (auto& t : client->queue) chunk += t;
    client->queue.clear();
    slot.sending(true);
    co_await asio::async_write(stream, asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    slot.sending(false);
    if (ec) break;
  }
  s->clients.remove(client);
}

// Whether the whole answer went out.
asio::awaitable<bool> send(beast::tcp_stream& stream, ConnectionSlots::Slot& slot, Response res, bool headOnly,
                           bool keepAlive) {
  beast::error_code ec;
  stream.expires_after(kTransferTimeout);
  res.keep_alive(keepAlive);
  // Sets Content-Length from the body, so the body must be final by now.
  res.prepare_payload();
  slot.sending(true);
  if (headOnly) {
    // The answer to HEAD carries the headers of the full answer, its length included, but no body.
    http::response_serializer<http::string_body> sr{res};
    co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  } else {
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
  }
  slot.sending(false);
  co_return !ec;
}

// Serves one connection from admission to close. Each turn reads a header, claims a place to
// answer in, refuses or dispatches the request, and loops while the connection is kept alive. An
// event stream takes over the connection until it ends.
asio::awaitable<void> serveConnection(std::shared_ptr<State> s, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  // The slot refers to the stream's socket, so it is declared after the stream and destroyed
  // before it.
  std::unique_ptr<ConnectionSlots::Slot> slot = s->slots.admit(stream.socket());
  if (!slot) co_return;  // every place is busy serving: this one closes unanswered
  // Kept across requests: a read may already have taken in the first bytes of the next one.
  beast::flat_buffer buffer;
  for (;;) {
    // A parser handles a single message, so each request gets a new one.
    RequestParser parser;
    parser.header_limit(kMaxHeader);
    parser.body_limit(boost::none);  // judged on the header, once the request is known
    beast::error_code ec;
    stream.expires_after(kHeaderTimeout);
    // From here until the header is in, the connection may be closed to make room for another.
    slot->waiting();
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    // An error here may be the timeout, the client leaving, or this connection having been closed
    // to free its place.
    if (ec || s->stopped) co_return;
    // Past the share of requests without the token: closed unanswered, as a full server does.
    if (!slot->answering(showsToken(*s, parser))) co_return;
    bool headOnly = parser.get().method() == http::verb::head;

    if (std::optional<Response> refused = refusal(*s, parser)) {
      // Its body, if any, stays unread: the connection ends with the answer.
      Response res = std::move(*refused);
      co_await send(stream, *slot, std::move(res), headOnly, false);
      break;
    }
    std::string path(pathOf(parser.get().target()));
    if (path == "/api/events") {
      co_await streamEvents(s, stream, *slot, parser.get().version());
      co_return;
    }
    Response res;
    if (path == "/api") {
      parser.body_limit(kMaxCallBody);  // a chunked body is counted as it comes
      stream.expires_after(kTransferTimeout);
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::body_limit) {
        res = jsonResponse(http::status::payload_too_large, parser.get().version(), "message", std::string(kTooLarge));
        // The rest of the body is still unread, so the connection cannot carry another request.
        co_await send(stream, *slot, std::move(res), false, false);
        break;
      }
      if (ec || s->stopped) co_return;
      res = co_await apiResponse(*s, parser.get());
    } else {
      res = documentResponse(*s, parser.get(), path);
    }
    // The bridge call may have taken long enough for the server to be torn down meanwhile.
    if (s->stopped) co_return;
    bool keepAlive = parser.get().keep_alive();
    bool sent = co_await send(stream, *slot, std::move(res), headOnly, keepAlive);
    if (!sent || !keepAlive) break;
  }
  beast::error_code ignored;
  // Tells the client that the answer is complete. An error is ignored because the client may
  // already be gone.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

BrowserServer::BrowserServer(Engine& engine, Bridge& bridge, DocumentTable documents, BrowserServerOptions options)
    : engine_(engine), state_(std::make_shared<State>(engineContext(engine), bridge, documents, std::move(options))) {
  if (state_->options.token.empty()) throw std::invalid_argument("browser mode needs a token");
  // Binding is done on the caller's thread, so a port in use makes the constructor throw before
  // any coroutine starts.
  try {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), state_->options.port);
    state_->acceptor.open(endpoint.protocol());
    // Allows the port to be bound again soon after a run, while old connections still linger in
    // the system.
    state_->acceptor.set_option(asio::socket_base::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    // With port 0 the real number is known only after the bind; the host and origin checks and url
    // depend on it.
    state_->port = state_->acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    throw std::runtime_error("Impossible d'écouter sur 127.0.0.1:" + std::to_string(state_->options.port) + " : " +
                             systemErrorText(e.code().value()));  // Asio's socket errors are errno values
  }
  std::shared_ptr<State> s = state_;
  engine_.invoke([s] {
    // The subscription holds a plain pointer. That holds up because teardown unsubscribes while
    // the BrowserServer still owns the state.
    s->subscription = s->bridge.subscribe([raw = s.get()](const std::string& name, const json::Value& payload) {
      raw->broadcast(name, payload);
    });
    // The accept coroutine keeps this lambda in its frame, and the lambda's s keeps alive the
    // acceptor that the coroutine refers to. Each connection then runs as a coroutine of its own,
    // so a slow one does not delay the next accept.
    asio::co_spawn(s->io,
                   acceptConnections(s->acceptor,
                                     [s](tcp::socket socket) {
                                       asio::co_spawn(s->io, serveConnection(s, std::move(socket)), asio::detached);
                                     }),
                   asio::detached);
  });
}

BrowserServer::~BrowserServer() {
  std::shared_ptr<State> s = state_;
  // Teardown touches the sockets, the timers and the bridge, so it runs on the engine's thread.
  // Coroutines still unwinding hold the state themselves.
  engine_.invoke([s] { s->teardown(); });
}

std::uint16_t BrowserServer::port() const { return state_->port; }

std::string BrowserServer::url() const {
  // Browsers do not send the part after '#', so opening this address puts no token in the request.
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/#token=" + state_->options.token;
}

}  // namespace fendix::shell
