// Browser mode over real HTTP on 127.0.0.1: the documents, the token, Host and Origin
// checks, bridge calls, server-sent events and the questions the page answers.
#include "shell/browser_mode.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/raw_http.h"
#include "vault/device_state.h"

namespace fendix::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The process id keeps parallel runs apart; removing the folder first gives each test an empty
// one, even when an earlier test in this process used the same name.
fs::path freshFolder(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("fendix-browser-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The page's end of /api/events.
class EventReader {
 public:
  // Sends the request and returns without reading; the response header is left for next() to
  // consume, so status() is empty until then.
  EventReader(std::uint16_t port, const std::string& token) {
    fd_ = test::connectTo(port);
    test::sendAll(fd_, "GET /api/events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nAccept: text/event-stream\r\n\r\n");
  }
  ~EventReader() { ::close(fd_); }

  // The next event (name and payload), skipping comments; name "" on timeout.
  std::pair<std::string, json::Value> next(std::chrono::milliseconds timeout = 5s) {
    // One deadline covers the whole wait, however many reads or comments it takes.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The HTTP header is cut off once. What follows it in the buffer may already hold events, so
      // it is kept.
      if (std::size_t head = buf_.find("\r\n\r\n"); head != std::string::npos && !headerSeen_) {
        status_ = buf_.substr(0, buf_.find("\r\n"));
        buf_.erase(0, head + 4);
        headerSeen_ = true;
      }
      // Events end at a blank line. The block keeps the first of the two newlines so that every
      // line in it ends with one, and the search for '\n' below always succeeds. For "event:
      // theme\ndata: \"light\"\n\n" the loop sees two lines and yields theme with the string
      // light.
      if (std::size_t end = buf_.find("\n\n"); headerSeen_ && end != std::string::npos) {
        std::string block = buf_.substr(0, end + 1);
        buf_.erase(0, end + 2);
        std::string name, data;
        std::size_t at = 0;
        while (at < block.size()) {
          std::size_t nl = block.find('\n', at);
          std::string line = block.substr(at, nl - at);
          at = nl + 1;
          if (line.starts_with("event: ")) name = line.substr(7);
          // An event may spread its payload over several data lines; they are joined with newlines
          // before parsing.
          if (line.starts_with("data: ")) data += line.substr(6) + "\n";
        }
        if (name.empty()) continue;  // a keep-alive comment
        return {name, json::parse(data)};
      }
      // Computed again before each poll, so a slow trickle of bytes cannot extend the wait past
      // the deadline.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {"", {}};
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // A closed connection or a read error looks the same to the caller as a timeout: an empty
      // name.
      if (n <= 0) return {"", {}};
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The next event named `name`, skipping others.
  json::Value nextNamed(const std::string& name) {
    // Skipped events are gone for good, so tests must ask for events in the order they are sent.
    // Each next() has its own timeout, so the total wait can exceed one timeout while other events
    // keep coming.
    for (auto e = next(); !e.first.empty(); e = next())
      if (e.first == name) return e.second;
    ADD_FAILURE() << "no event " << name;
    return {};
  }
  const std::string& status() const { return status_; }

 private:
  int fd_ = -1;
  std::string buf_, status_;
  bool headerSeen_ = false;
};

class BrowserModeTest : public ::testing::Test {
 protected:
  // Members are initialised in this order, and it matters: the browser needs the folder, and port
  // needs the browser. Port 0 lets the system choose a free port, which port() then reports.
  fs::path data = freshFolder("data");
  BrowserMode browser{data, 0};
  std::uint16_t port = browser.port();

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // params is pasted in as raw JSON text, so strings must arrive already quoted and escaped. Each
  // header line in extra must end with its own line break.
  test::HttpReply call(const std::string& method, const std::string& params = "null", const std::string& extra = "") {
    return test::request(port, "POST", "/api", "X-Fendix-Token: " + browser.token() + "\r\n" + extra,
                         "{\"method\":\"" + method + "\",\"params\":" + params + "}");
  }
  // Returns a copy because the parsed body dies here. A reply without a value gives null, and a
  // status other than 200 fails the test without stopping it.
  json::Value value(const test::HttpReply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    json::Value body = json::parse(r.body);
    const json::Value* v = body.find("value");
    return v ? *v : json::Value{};
  }
  // Leaves the status unchecked and gives an empty string when there is no text message, so a
  // comparison with the expected text fails plainly.
  std::string message(const test::HttpReply& r) {
    json::Value body = json::parse(r.body);
    const json::Value* m = body.find("message");
    return m && m->isString() ? m->asString() : "";
  }
};

TEST_F(BrowserModeTest, ServesTheEmbeddedDocumentsLikeTheWindow) {
  EXPECT_EQ(browser.url(), "http://127.0.0.1:" + std::to_string(port) + "/#token=" + browser.token());
  EXPECT_EQ(browser.token().size(), 64u);

  test::HttpReply start = test::request(port, "GET", "/");
  EXPECT_EQ(start.status, 200);
  EXPECT_EQ(start.headers["content-type"], "text/html");
  EXPECT_NE(start.body.find("<title>Fendix</title>"), std::string::npos);
  // A path that names no document gets the start page, query string or not, so the page can be
  // reloaded on one of its own routes.
  EXPECT_EQ(test::request(port, "GET", "/historique?x=1").body, start.body);
  EXPECT_EQ(test::request(port, "GET", "/_app/version.json").headers["content-type"], "application/json");
  test::HttpReply head = test::request(port, "HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
}

TEST_F(BrowserModeTest, RefusesCallsWithoutTheTokenAndRequestsFromElsewhere) {
  // The requests are sent while the array is being built, in order; the loop at the end merely
  // compares statuses. The wrong token has the real one's 64 characters, so its length alone does
  // not give it away.
  struct Case {
    const char* what;
    test::HttpReply reply;
    int status;
  } cases[] = {
      {"no token", test::request(port, "POST", "/api", "", "{\"method\":\"appInfo\"}"), 403},
      {"wrong token", test::request(port, "POST", "/api", "X-Fendix-Token: " + std::string(64, '0') + "\r\n",
                                    "{\"method\":\"appInfo\"}"), 403},
      {"events without token", test::request(port, "GET", "/api/events"), 403},
      {"events, wrong token", test::request(port, "GET", "/api/events?token=abc"), 403},
      {"another host name", test::request(port, "GET", "/", "", "", "evil.example:" + std::to_string(port)), 403},
      {"another port", test::request(port, "GET", "/", "", "", "127.0.0.1:1"), 403},
      {"no host", test::parseReply(test::roundTrip(port, "GET / HTTP/1.0\r\n\r\n")), 403},
      {"cross-site origin", call("appInfo", "null", "Origin: http://evil.example\r\n"), 403},
      {"null origin", call("appInfo", "null", "Origin: null\r\n"), 403},
      {"localhost", test::request(port, "GET", "/", "", "", "localhost:" + std::to_string(port)), 200},
      {"own origin", call("appInfo", "null", "Origin: http://" + host() + "\r\n"), 200},
      {"GET /api", test::request(port, "GET", "/api", "X-Fendix-Token: " + browser.token() + "\r\n"), 405},
      {"not JSON", test::request(port, "POST", "/api", "X-Fendix-Token: " + browser.token() + "\r\n", "{"), 400},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.body;
}

// A refused request is answered from its header alone: the test never sends the body
// it announces, so an answer proves the server neither waited for it nor held it.
TEST_F(BrowserModeTest, RefusedRequestsAreAnsweredBeforeTheirBody) {
  const std::string token = "X-Fendix-Token: " + browser.token() + "\r\n";
  const std::string own = "Host: " + host() + "\r\n";
  // Announced but never sent: a server that waited for this body would run into the read timeout
  // instead of answering.
  const std::string huge = "Content-Length: 200000000\r\n";
  struct Case {
    const char* what;
    std::string head;  // up to the blank line
    // A chunked body has no total in its header, so its first size line is what reveals it. Chunk
    // sizes are hexadecimal: 4000001 is 67108865, one byte over 64 MiB, the same size as the
    // Content-Length case above it.
    std::string start = "";  // the first bytes of the body
    int status;
  } cases[] = {
      {"no token", "POST /api HTTP/1.1\r\n" + own + huge, "", 403},
      {"wrong token", "POST /api HTTP/1.1\r\n" + own + "X-Fendix-Token: " + std::string(64, '0') + "\r\n" + huge, "", 403},
      {"another host", "POST /api HTTP/1.1\r\nHost: evil.example\r\n" + token + huge, "", 403},
      {"cross-site origin", "POST /api HTTP/1.1\r\n" + own + token + "Origin: http://evil.example\r\n" + huge, "", 403},
      {"token, beyond an import's size", "POST /api HTTP/1.1\r\n" + own + token + "Content-Length: 67108865\r\n", "", 413},
      {"token, chunks beyond an import's size", "POST /api HTTP/1.1\r\n" + own + token + "Transfer-Encoding: chunked\r\n",
       "4000001\r\n", 413},
      {"a document posted to", "POST / HTTP/1.1\r\n" + own + huge, "", 405},
      {"a document asked with a body", "GET / HTTP/1.1\r\n" + own + huge, "", 413},
      {"events asked with a body", "GET /api/events?token=" + browser.token() + " HTTP/1.1\r\n" + own + huge, "", 413},
  };
  for (const Case& c : cases) {
    int fd = test::connectTo(port);
    test::sendAll(fd, c.head + "\r\n" + c.start);
    // Returns once the server closes the connection, or after five seconds, so the client side
    // never has to end the exchange.
    test::HttpReply r = test::parseReply(test::readUntilClosed(fd, 5s));
    ::close(fd);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.headers["connection"], "close") << c.what;
  }
}

TEST_F(BrowserModeTest, ACallWithTheTokenMayCarryAsMuchAsALedgerImport) {
  // 3 MiB, or 3145728 characters: far more than an ordinary call, yet well under the 64 MiB limit
  // tested above.
  std::string pad(3 * 1024 * 1024, 'x');
  EXPECT_EQ(*value(call("appInfo", "{\"pad\":\"" + pad + "\"}")).find("name"), json::Value("Fendix"));
}

TEST_F(BrowserModeTest, CallsAnswerWithAValueOrTheMessage) {
  json::Value info = value(call("appInfo"));
  EXPECT_EQ(*info.find("name"), json::Value("Fendix"));
  EXPECT_EQ(*info.find("version"), json::Value("0.0.0-beta20"));
  EXPECT_EQ(*info.find("identifier"), json::Value("io.fendix.app"));
  EXPECT_EQ(*info.find("mode"), json::Value("browser"));

  json::Value state = value(call("state"));
  for (const char* flag : {"ready", "bound", "syncing", "reopening"}) EXPECT_EQ(*state.find(flag), json::Value(false));
  EXPECT_EQ(*state.find("coffreName"), json::Value(""));
  EXPECT_EQ(*state.find("pendingFindings"), json::Value(0));

  // A method's failure is 422 with its message, distinct from the 400 given to a body that is not
  // JSON.
  test::HttpReply unknown = call("openLocall");
  EXPECT_EQ(unknown.status, 422);
  EXPECT_EQ(message(unknown), "Méthode inconnue : openLocall");
  EXPECT_EQ(message(call("themeSet", "{\"theme\":\"Light\"}")), "Thème inconnu : Light");
}

TEST_F(BrowserModeTest, ThemeIsStoredAndMarksTheNextPageBeforeItsFirstPaint) {
  EXPECT_EQ(value(call("themeGet")), json::Value("dark"));
  // Dark is the absence of the attribute, so the script removes it; light is the case that sets
  // it.
  EXPECT_NE(test::request(port, "GET", "/_app/theme.js").body.find("removeAttribute('data-theme')"), std::string::npos);

  EXPECT_EQ(value(call("themeSet", "{\"theme\":\"light\"}")), json::Value("light"));
  test::HttpReply script = test::request(port, "GET", "/_app/theme.js");
  EXPECT_EQ(script.headers["content-type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(script.headers["cache-control"], "no-store");
  EXPECT_NE(script.body.find("setAttribute('data-theme','light')"), std::string::npos);
  // Read through a second store on the same folder, which shows the choice was saved and not just
  // remembered by the running server.
  EXPECT_EQ(PreferenceStore(data).get(kThemeKey), "light");
}

TEST(BrowserModeTheme, OnlyTheExactWordLightGivesTheLightTheme) {
  fs::path data = freshFolder("words");
  for (const char* stored : {"light", "Light", "", "sombre", "dark"}) {
    // Stored before the browser is built, so each word is met as an existing preference at start.
    // The browser ends with its iteration, before the next word is written.
    PreferenceStore(data).set(kThemeKey, stored);
    BrowserMode browser(data, 0);
    test::HttpReply r = test::request(browser.port(), "POST", "/api", "X-Fendix-Token: " + browser.token() + "\r\n",
                                      "{\"method\":\"themeGet\"}");
    json::Value body = json::parse(r.body);
    EXPECT_EQ(*body.find("value"), json::Value(std::string(stored) == "light" ? "light" : "dark")) << stored;
  }
}

TEST_F(BrowserModeTest, EventsReachThePage) {
  EventReader events(port, browser.token());
  // A new event stream starts with the current state, without any change having to happen first.
  json::Value first = events.nextNamed("state");
  EXPECT_EQ(events.status(), "HTTP/1.1 200 OK");
  EXPECT_EQ(*first.find("ready"), json::Value(false));

  value(call("themeSet", "{\"theme\":\"light\"}"));
  EXPECT_EQ(events.nextNamed("theme"), json::Value("light"));

  EngineState s;
  s.ready = true;
  // The quotes, accents and line break check the event framing: a raw line break inside the
  // payload would cut the data line in two.
  s.coffreName = "Budget «maison»\n2";
  s.revision = 7;
  // State is published from the engine's own thread; invoke returns after the lambda has run, so
  // capturing the local s by reference holds.
  browser.runtime().engine().invoke([&] { browser.runtime().publishState(s); });
  json::Value pushed = events.nextNamed("state");
  EXPECT_EQ(pushed, s.toJson());
  EXPECT_EQ(value(call("state")), s.toJson());
}

TEST_F(BrowserModeTest, ThePageAnswersTheEnginesQuestions) {
  EventReader page(port, browser.token());
  // Waiting for the first state ensures the stream is connected before the question is asked.
  page.nextNamed("state");
  // The outer optional tells whether the callback ran, the inner one whether a folder was chosen;
  // a cancelled dialog is a set outer value holding nullopt.
  std::optional<std::optional<std::string>> folder;
  std::optional<bool> confirmed;
  Engine& engine = browser.runtime().engine();
  engine.invoke([&] {
    browser.platform().pickFolder(std::string(kPickFolderTitle), [&](std::optional<std::string> p) { folder.emplace(p); });
  });
  json::Value ask = page.nextNamed("dialog");
  EXPECT_EQ(*ask.find("kind"), json::Value("pickFolder"));
  EXPECT_EQ(*ask.find("title"), json::Value("Choisir (ou créer) le dossier de ton plan"));

  // A page opened (or reloaded) meanwhile is asked too.
  EventReader late(port, browser.token());
  late.nextNamed("state");
  // Comparing the whole payload also compares the id, so either page can answer the same question.
  EXPECT_EQ(late.nextNamed("dialog"), ask);

  std::string id = json::numberText(ask.find("id")->asNumber());
  value(call("dialogAnswer", "{\"id\":" + id + ",\"value\":\"/home/moi/Budget\"}"));
  EXPECT_EQ(*late.nextNamed("dialogClosed").find("id"), *ask.find("id"));
  // An empty task used as a barrier: once it has run, the answer's callback queued before it on
  // the engine has run too, and folder can be read here.
  engine.invoke([] {});
  EXPECT_EQ(folder, std::optional<std::optional<std::string>>(std::string("/home/moi/Budget")));
  // The first answer used up the id, so a second one is refused and cannot change the folder.
  EXPECT_EQ(message(call("dialogAnswer", "{\"id\":" + id + ",\"value\":\"/autre\"}")),
            "Cette question n'attend plus de réponse.");

  // folder still holds the earlier path, so finding nullopt below proves that the null answer
  // reached this second callback.
  engine.invoke([&] { browser.platform().pickFolder("t", [&](std::optional<std::string> p) { folder.emplace(p); }); });
  value(call("dialogAnswer", "{\"id\":" + json::numberText(page.nextNamed("dialog").find("id")->asNumber()) +
                                 ",\"value\":null}"));
  engine.invoke([] {});
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, std::nullopt);

  engine.invoke([&] { browser.platform().confirm("Remplacer ?", [&](bool yes) { confirmed = yes; }); });
  json::Value question = page.nextNamed("dialog");
  EXPECT_EQ(*question.find("question"), json::Value("Remplacer ?"));
  value(call("dialogAnswer", "{\"id\":" + json::numberText(question.find("id")->asNumber()) + ",\"value\":true}"));
  engine.invoke([] {});
  EXPECT_EQ(confirmed, true);

  engine.invoke([&] {
    // This address must be dropped. Had it been forwarded, it would come first in the stream and
    // nextNamed would return it instead of the https one.
    browser.platform().openUrl("javascript:alert(1)");
    browser.platform().openUrl("https://support.example/aide");
  });
  EXPECT_EQ(page.nextNamed("openUrl"), (json::Value(json::Object{{"url", "https://support.example/aide"}})));
}

TEST_F(BrowserModeTest, ACallThatWaitsDoesNotHoldUpOthers) {
  // Set and called on the engine's thread alone; the test thread looks at it through invoke, so no
  // lock is needed.
  BridgeReply held;
  browser.runtime().engine().invoke([&] {
    browser.runtime().bridge().add("hold", [&](json::Value, BridgeReply reply) { held = std::move(reply); });
    // Answers the other call from inside this one, then returns its own value, so two connections
    // get their replies from a single request.
    browser.runtime().bridge().addSync("release", [&](const json::Value&) -> json::Value {
      held(BridgeResult::success("libéré"));
      return true;
    });
  });
  // The call blocks until its reply comes, so it needs its own thread while this one sends the
  // release.
  std::thread waiting([&] { EXPECT_EQ(value(call("hold")), json::Value("libéré")); });
  // Waits until hold has stored its reply; a release sent sooner would find held empty.
  while (true) {
    bool ready = false;
    browser.runtime().engine().invoke([&] { ready = static_cast<bool>(held); });
    if (ready) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(value(call("release")), json::Value(true));
  // Joined after the release, because the waiting call cannot return before it.
  waiting.join();
}

}  // namespace
}  // namespace fendix::shell
