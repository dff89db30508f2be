/*
 * Drives a real listener over TCP on the loopback address and checks which requests yield a
 * sign-in code and what the browser gets back. The first two tests call the target parsers alone.
 * The fixture ties a listener to a collector that the listener's thread fills, while the test
 * thread sends raw requests and reads the collector. A code is handed over only once expectState
 * has named its state, so a test calls that before sending a redirect it wants delivered. The HTTP
 * reply is the same either way, so delivery is judged from the collector.
 */
#include "shell/loopback_listener.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/raw_http.h"

namespace fendix::shell {
namespace {

using namespace std::chrono_literals;

TEST(OAuthCode, TakenFromTheTargetAsReceived) {
  struct Case {
    const char* target;
    // An empty code and no code are different results: "/?code=" gives "", "/favicon.ico" gives
    // nullopt.
    std::optional<std::string> code;
  } cases[] = {
      {"/?code=4%2F0Ab&scope=x", "4%2F0Ab"},  // not decoded
      {"/?state=s&code=abc", "abc"},
      {"/?code=a&code=b", "a"},
      {"/?code=", ""},
      {"/?code=xcode=y", "x"},  // ends at the next "code="
      {"/?error=access_denied", std::nullopt},
      {"/favicon.ico", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findOAuthCode(c.target), c.code) << c.target;
}

TEST(OAuthCode, QueryParameterByExactName) {
  EXPECT_EQ(findQueryParam("/?code=a&state=xyz", "state"), "xyz");
  // The "state=1" inside "mystate=1" must not match, so the answer is "2".
  EXPECT_EQ(findQueryParam("/?mystate=1&state=2", "state"), "2");
  EXPECT_EQ(findQueryParam("/?state", "state"), "");
  EXPECT_EQ(findQueryParam("/?code=a", "state"), std::nullopt);
  // Without a "?" there is no query, and the path is not searched.
  EXPECT_EQ(findQueryParam("/state=a", "state"), std::nullopt);
}

// Collects the codes the listener hands over, from its thread.
class Codes {
 public:
  void add(std::string code) {
    std::lock_guard lock(m_);
    codes_.push_back(std::move(code));
    cv_.notify_all();
  }
  // Returns a copy of what has arrived once n codes are in, or after 5 s with fewer, so a missing
  // code fails the comparison instead of hanging the test.
  std::vector<std::string> waitFor(std::size_t n) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, 5s, [&] { return codes_.size() >= n; });
    return codes_;
  }
  std::vector<std::string> now() {
    std::lock_guard lock(m_);
    return codes_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> codes_;
};

class ListenerTest : public ::testing::Test {
 protected:
  Codes codes;
  // Declared after codes so that it is destroyed first: its callback writes to codes from another
  // thread.
  LoopbackListener listener{[this](std::string c) { codes.add(std::move(c)); }};

  std::string get(const std::string& target) {
    return test::roundTrip(listener.port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
};

TEST_F(ListenerTest, RepliesToEveryRequestWithTheConfirmationText) {
  const std::string body = "Zorbel Budget : connecté, vous pouvez fermer cet onglet.";
  // Content-Length counts bytes: 56 characters, with é taking two bytes in UTF-8, make 57.
  ASSERT_EQ(body.size(), 57u);
  for (const char* target : {"/?code=abc&state=s", "/?error=access_denied", "/favicon.ico"}) {
    test::HttpReply r = test::parseReply(get(target));
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.headers["content-type"], "text/plain; charset=UTF-8");
    EXPECT_EQ(r.headers["content-length"], "57");
    EXPECT_EQ(r.body, body);
  }
  // Any method.
  EXPECT_EQ(test::parseReply(test::roundTrip(listener.port(), "POST /x HTTP/1.0\r\nContent-Length: 0\r\n\r\n")).body, body);
}

TEST_F(ListenerTest, HandsOverACodeOnlyWithTheExpectedState) {
  get("/?code=early&state=s1");  // no sign-in in progress
  listener.expectState("s1");
  get("/?code=wrong&state=s2");
  get("/?code=nostate");
  get("/?code=&state=s1");
  get("/?state=s1&code=4%2F0Ab&scope=x");
  get("/favicon.ico");
  // Of the five requests since expectState only the two carrying s1 count, the empty code
  // included. "early" would stand first here had it been kept for later.
  EXPECT_EQ(codes.waitFor(2), (std::vector<std::string>{"", "4%2F0Ab"}));

  listener.expectState(std::nullopt);
  get("/?code=late&state=s1");
  // An absence gives nothing to wait on, so a code wrongly handed over gets a moment to arrive.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(codes.now().size(), 2u);
}

TEST_F(ListenerTest, AnIdleConnectionDoesNotHoldUpTheRedirect) {
  // Browsers open connections ahead of time and may send nothing on them.
  int idle = test::connectTo(listener.port());
  ASSERT_GE(idle, 0);
  listener.expectState("s");
  EXPECT_EQ(test::parseReply(get("/?code=c&state=s")).status, 200);
  EXPECT_EQ(codes.waitFor(1), std::vector<std::string>{"c"});
  // Nor does a request that is not HTTP at all.
  EXPECT_EQ(test::roundTrip(listener.port(), "\x16\x03\x01 not http\r\n\r\n").find("200"), std::string::npos);
  EXPECT_EQ(test::parseReply(get("/")).status, 200);
  ::close(idle);
}

// Whether the server has closed this connection (without waiting).
bool closedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  // With a zero timeout, poll reports a descriptor that has data or was closed. recv then tells
  // them apart: 0 is an orderly close, negative a reset, 1 a byte of data.
  return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(ListenerTest, AFloodOfIdleConnectionsNeitherFillsTheProcessNorHoldsUpTheRedirect) {
  std::vector<int> idle;
  for (int i = 0; i < 60; ++i) idle.push_back(test::connectTo(listener.port()));
  listener.expectState("s");
  EXPECT_EQ(test::parseReply(get("/?code=c&state=s")).status, 200);
  EXPECT_EQ(codes.waitFor(1), std::vector<std::string>{"c"});
  // The oldest gave way to the newer ones: the listener holds at most 16.
  int stillOpen = 0;
  for (int fd : idle) {
    stillOpen += !closedByPeer(fd);
    ::close(fd);
  }
  EXPECT_LE(stillOpen, 16);
}

// The listening socket is bound to 127.0.0.1 itself, not to every address.
TEST_F(ListenerTest, ListensOnTheLoopbackAddressOnly) {
  ASSERT_NE(listener.port(), 0);
  std::ifstream tcp("/proc/net/tcp");
  std::stringstream text;
  text << tcp.rdbuf();
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", listener.port());
  EXPECT_NE(text.str().find(local), std::string::npos);
  // Another loopback address of this machine gets no answer.
  EXPECT_LT(test::connectTo(listener.port(), "127.0.0.2"), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(LoopbackListener, EachListenerGetsItsOwnFreePort) {
  // Both are alive at once, so neither can reuse a port the other has given up.
  LoopbackListener a([](std::string) {}), b([](std::string) {});
  EXPECT_NE(a.port(), 0);
  EXPECT_NE(a.port(), b.port());
}

TEST(LoopbackListener, BindFailureSaysWhy) {
  try {
    LoopbackListener l([](std::string) {}, "192.0.2.1");  // an address this machine does not have
    FAIL() << "bound to " << l.port();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "loopback bind failed: adresse indisponible");  // EADDRNOTAVAIL, in French
  }
}

}  // namespace
}  // namespace fendix::shell
