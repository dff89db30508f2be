#pragma once
// What the Drive tests share: a real io_context, the fake Google server on 127.0.0.1,
// one HTTP client, and a fake loopback listener with a fake browser that plays the
// user's part of a sign-in (it asks the fake authorization endpoint for the page, which
// redirects to the listener with the code and the state).

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/desktop_drive_auth.h"
#include "drive/http_client.h"
#include "drive/oauth_loopback.h"
#include "tests/support/run_io.h"
#include "tests/support/fake_google_server.h"

namespace fendix::test {

using namespace std::chrono_literals;

// The value of `name` in a query string, not decoded.
inline std::optional<std::string> rawParam(std::string_view query, std::string_view name) {
  std::size_t start = query.find('?');
  start = start == std::string_view::npos ? 0 : start + 1;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    std::string_view pair = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (pair.substr(0, name.size()) == name && pair.size() > name.size() && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Parameter names of a query string, in order.
inline std::vector<std::string> paramNames(std::string_view query) {
  std::vector<std::string> names;
  std::size_t start = query.find('?');
  start = start == std::string_view::npos ? 0 : start + 1;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    std::string_view pair = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    names.emplace_back(pair.substr(0, pair.find('=')));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

// Plays the shell's loopback listener: it lets a code through only next to the state
// the sign-in in progress expects, and hands it to the engine-side waiter.
struct FakeListener {
  std::optional<std::uint16_t> port = 43117;
  std::optional<std::string> expected;
  std::shared_ptr<drive::LoopbackCodeWaiter> waiter;
  int codesPassed = 0;
  int codesDropped = 0;

  std::shared_ptr<drive::LoopbackCodeWaiter> makeWaiter(boost::asio::any_io_executor executor) {
    waiter = std::make_shared<drive::LoopbackCodeWaiter>(
        executor, drive::LoopbackCodeWaiter::Listener{[this] { return port; },
                                                      [this](std::optional<std::string> s) { expected = std::move(s); }});
    return waiter;
  }

  // A request of the browser reaching the listener (its target: "/?state=…&code=…").
  void visit(const std::string& target) {
    std::optional<std::string> code = rawParam(target, "code");
    std::optional<std::string> state = rawParam(target, "state");
    if (code && expected && state == expected) {
      ++codesPassed;
      waiter->deliver(*code);
    } else if (code) {
      ++codesDropped;
    }
  }
};

// What the fake browser does with the page it is sent to.
enum class BrowserMode { SignIn, Ignore, TamperState };

struct FakeBrowser {
  FakeBrowser() = default;
  FakeBrowser(std::shared_ptr<drive::HttpClient> client, FakeListener* to) : http(std::move(client)), listener(to) {}

  std::shared_ptr<drive::HttpClient> http;
  FakeListener* listener = nullptr;
  BrowserMode mode = BrowserMode::SignIn;
  std::vector<std::string> opened;
  std::vector<std::string> failures;
};

// The browser's part: load the authorization page, follow its redirect to the listener.
inline Task<void> browse(FakeBrowser* browser, std::string url) {
  drive::HttpRequest request;
  request.url = url;
  drive::HttpResponse page = co_await browser->http->send(std::move(request));
  const std::string* location = page.header("location");
  if (page.status != 302 || !location) {
    browser->failures.push_back("page " + std::to_string(page.status) + " " + page.body);
    co_return;
  }
  std::string origin = "http://127.0.0.1:" + std::to_string(browser->listener->port.value_or(0));
  if (location->rfind(origin, 0) != 0) {
    browser->failures.push_back("redirect elsewhere: " + *location);
    co_return;
  }
  std::string target = location->substr(origin.size());
  if (browser->mode == BrowserMode::TamperState) {
    std::size_t at = target.find("state=");
    target.insert(at + 6, "x");
  }
  browser->listener->visit(target);
}

// The URL opener the sign-in is given: records the URL and lets the browser act on it.
inline std::function<void(std::string)> urlOpener(FakeBrowser& browser, boost::asio::io_context& io) {
  return [&browser, &io](std::string url) {
    browser.opened.push_back(url);
    if (browser.mode != BrowserMode::Ignore) boost::asio::co_spawn(io, browse(&browser, url), boost::asio::detached);
  };
}

// A fixed access token, for tests of the Drive backend on its own.
class FixedToken : public drive::AccessTokenSource {
 public:
  explicit FixedToken(std::string token) : token_(std::move(token)) {}
  Task<std::string> getAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

// The io_context, the fake server and the client, with `run` to drive a coroutine to
// its end on the io_context.
class DriveTest : public testing::Test {
 protected:
  boost::asio::io_context io;
  FakeGoogle google;
  std::shared_ptr<drive::HttpClient> http = drive::HttpClient::create();

  ~DriveTest() override { http.reset(); }

  template <typename T>
  T run(Task<T> task) {
    return test::runUntilDone(io, std::move(task));
  }
  // The failure message of a coroutine that must fail.
  template <typename T>
  std::string failure(Task<T> task) {
    try {
      run(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    ADD_FAILURE() << "no failure";
    return "";
  }
};

}  // namespace fendix::test
