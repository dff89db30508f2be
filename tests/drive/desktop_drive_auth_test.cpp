// The Google sign-in against the fake server: the browser flow through the fake
// listener, the held token, the refresh, the failure texts, and where the refresh token
// is kept.

#include <gtest/gtest.h>

#include "core/json_value.h"
#include "drive/credential_store.h"
#include "drive/desktop_drive_auth.h"
#include "drive/pkce.h"
#include "tests/drive/drive_fixture.h"
#include "tests/support/temp_folder.h"
#include "vault/device_state.h"

namespace fendix::drive {
namespace {

using namespace std::chrono_literals;
using test::BrowserMode;
using test::FakeBrowser;
using test::FakeListener;

// A refresh-token store in memory that counts what it is asked.
class CountingStore : public RefreshTokenStore {
 public:
  // Tests set this directly to play a sign-in left by an earlier run; doing so adds nothing to
  // saves.
  std::optional<std::string> stored;
  int loads = 0;
  // Keeps every argument, the empty one included, so a test can tell an erasure, {""}, from no
  // write at all, {}.
  std::vector<std::string> saves;
  Task<std::optional<std::string>> loadRefresh() override {
    ++loads;
    co_return stored;
  }
  Task<void> saveRefresh(std::string token) override {
    saves.push_back(token);
    // An empty token means erase: the next loadRefresh then gives nullopt, not an empty string.
    stored = token.empty() ? std::nullopt : std::optional<std::string>(token);
    co_return;
  }
};

class SignIn : public test::DriveTest {
 protected:
  FakeListener listener;
  // Holds the listener's address, and members are destroyed in reverse order, so the listener has
  // to stay declared before it.
  FakeBrowser browser{http, &listener};
  std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
  std::string secret;
  // make() installs it only if it is set by then; after that the lambda reads it at each call, so
  // a test can move time under an existing auth object.
  std::optional<std::int64_t> clock;  // none: the system clock
  std::chrono::milliseconds waitLimit = 5s;

  // The secret and the wait limit are copied here, and the clock is looked at here, so a test must
  // set them before calling this. The listener's port is different: it is read when a sign-in asks
  // for the redirect address.
  std::shared_ptr<DesktopDriveAuth> make() {
    google.setClient("fendix-test-client", secret);
    DriveAuthSettings s;
    s.google = GoogleConfig::onHost(google.baseUrl(), "fendix-test-client", secret);
    s.http = http;
    s.getRedirect = [this] {
      if (!listener.port || *listener.port == 0) throw std::runtime_error(std::string(kPortUnavailable));
      return "http://127.0.0.1:" + std::to_string(*listener.port);
    };
    s.refreshStore = store;
    s.loopback = listener.makeWaiter(io.get_executor());
    s.openUrl = test::urlOpener(browser, io);
    if (clock) s.nowMs = [this] { return *clock; };
    s.codeWaitLimit = waitLimit;
    return std::make_shared<DesktopDriveAuth>(std::move(s));
  }

  // Whether the fake Drive accepts the token.
  bool driveAccepts(const std::string& token) {
    // A real listing request goes to the fake server, so a test that compares request counts takes
    // its starting count after this call.
    HttpRequest r;
    r.url = google.baseUrl() + "/drive/v3/files?q=trashed%3Dfalse&fields=files(id)";
    r.headers.emplace_back("Authorization", "Bearer " + token);
    return run(http->send(r)).status == 200;
  }
  std::vector<test::FakeGoogle::Request> tokenRequests() {
    std::vector<test::FakeGoogle::Request> out;
    // The target must be exactly /token, which keeps the Drive requests made by driveAccepts out
    // of the list.
    for (auto& r : google.requests())
      if (r.target == "/token") out.push_back(r);
    return out;
  }
};

// The store starts empty, so the only way to a token is the browser. The test follows one sign-in
// from the opened page through the listener and the exchange to the saved refresh token, then asks
// again to show that the held token is enough.
TEST_F(SignIn, BrowserSignInGivesAWorkingTokenAndStoresTheRefreshToken) {
  auto auth = make();
  std::string token = run(auth->getAccessToken());
  EXPECT_TRUE(driveAccepts(token));
  ASSERT_EQ(browser.opened.size(), 1u);
  EXPECT_TRUE(browser.failures.empty()) << browser.failures.front();
  EXPECT_EQ(listener.codesPassed, 1);
  EXPECT_FALSE(listener.expected.has_value());  // the listener no longer expects a code

  // The authorization URL: the endpoint, then exactly these parameters in this order.
  const std::string& url = browser.opened[0];
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(url.rfind(google.baseUrl() + "/o/oauth2/v2/auth?", 0), 0u);
  EXPECT_EQ(test::paramNames(url),
            (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                      "code_challenge_method", "access_type", "prompt", "state"}));
  EXPECT_EQ(test::rawParam(url, "redirect_uri"), "http%3A%2F%2F127.0.0.1%3A43117");
  EXPECT_EQ(test::rawParam(url, "scope"), "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive");
  EXPECT_EQ(test::rawParam(url, "access_type"), "offline");
  EXPECT_EQ(test::rawParam(url, "prompt"), "consent");
  EXPECT_EQ(test::rawParam(url, "state")->size(), 43u);

  // The exchange: form fields in order, the code decoded ("4/0A…" came as "4%2F0A…"),
  // and no client_secret since the client has none.
  auto exchanges = tokenRequests();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(test::paramNames(exchanges[0].body),
            (std::vector<std::string>{"client_id", "grant_type", "code", "redirect_uri", "code_verifier"}));
  EXPECT_EQ(test::rawParam(exchanges[0].body, "code")->substr(0, 4), "4%2F");

  ASSERT_EQ(store->saves.size(), 1u);
  EXPECT_EQ(store->saves[0].substr(0, 3), "1//");
  EXPECT_EQ(auth->refreshToken(), store->saves[0]);

  // Held and valid: no request at all the second time.
  std::size_t before = google.requestCount();
  EXPECT_EQ(run(auth->getAccessToken()), token);
  EXPECT_EQ(google.requestCount(), before);
  EXPECT_EQ(browser.opened.size(), 1u);
}

// Every renewal here goes through the stored refresh token, with the clock moved by hand to each
// side of the limit.
TEST_F(SignIn, HeldTokenIsUsedOnlyWithMoreThanAMinuteLeft) {
  clock = 1'000'000;
  google.setTokenLifetime(3600s);
  store->stored = google.issueRefreshToken();
  auto auth = make();
  std::string first = run(auth->getAccessToken());
  // Expiry is in milliseconds: a start at 1,000,000 plus 3,600 seconds gives 4,600,000.
  EXPECT_EQ(auth->token()->exp, 1'000'000 + 3'600'000);
  struct Case {
    std::int64_t left;
    bool reused;
  };
  // With expiry at 4,600,000, 60,001 ms left puts the clock at 4,539,999 and the token is reused;
  // 60,000 left puts it at 4,540,000 and it is renewed. That renewal moves the expiry to
  // 8,140,000, and the last case is reckoned from there.
  for (Case c : {Case{61'000, true}, Case{60'001, true}, Case{60'000, false}, Case{1'000, false}}) {
    clock = auth->token()->exp - c.left;
    std::size_t before = google.requestCount();
    std::string token = run(auth->getAccessToken());
    EXPECT_EQ(google.requestCount() == before, c.reused) << c.left;
    EXPECT_EQ(token == first, c.reused) << c.left;
    // After a renewal the newer token becomes the one the next case is compared with.
    if (!c.reused) first = token;
  }
  EXPECT_TRUE(browser.opened.empty());
}

TEST_F(SignIn, StoredRefreshTokenAvoidsTheBrowser) {
  std::string refresh = google.issueRefreshToken();
  store->stored = refresh;
  // Set before make(), which copies it. The sign-in test above leaves it empty and sees no
  // client_secret field; here the field has to appear, after the others.
  secret = "s3cr3t";
  auto auth = make();
  EXPECT_TRUE(driveAccepts(run(auth->getAccessToken())));
  EXPECT_TRUE(browser.opened.empty());
  auto sent = tokenRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(test::paramNames(sent[0].body),
            (std::vector<std::string>{"client_id", "grant_type", "refresh_token", "client_secret"}));
  EXPECT_EQ(test::rawParam(sent[0].body, "client_secret"), "s3cr3t");
  EXPECT_EQ(store->loads, 1);
  EXPECT_TRUE(store->saves.empty());  // a refresh never replaces the stored token
}

TEST_F(SignIn, RefreshAnswersAreJudgedByTheirScope) {
  struct Case {
    std::optional<std::string> scope;
    bool accepted;
  };
  // An absent scope is accepted, but an empty one is not. The full Drive scope may stand among
  // others separated by spaces. The narrower drive.file begins with the same text as the full
  // scope, so a plain substring search would wrongly accept it.
  for (const Case& c : {Case{std::nullopt, true}, Case{"openid https://www.googleapis.com/auth/drive", true},
                        Case{"https://www.googleapis.com/auth/drive.file", false}, Case{"", false}}) {
    google.setRefreshScope(c.scope);
    store->stored = google.issueRefreshToken();
    store->saves.clear();
    // A new object for each case holds no access token yet, so each case really sends a refresh.
    auto auth = make();
    // With the browser allowed, a refused answer would lead to a new sign-in instead of the error
    // checked below.
    auth->setInteractiveAllowed(false);
    if (c.accepted) {
      EXPECT_NO_THROW(run(auth->getAccessToken())) << c.scope.value_or("none");
      EXPECT_TRUE(store->saves.empty());
    } else {
      EXPECT_EQ(failure(auth->getAccessToken()), "SILENT_AUTH_REQUIRED") << *c.scope;
      EXPECT_EQ(store->saves, std::vector<std::string>{""});  // erased
      EXPECT_FALSE(auth->refreshToken().has_value());
    }
  }
}

// A refresh the service refuses is treated differently from one answered with the wrong scope:
// nothing is erased from the store. Only a later browser sign-in replaces the token.
TEST_F(SignIn, RefusedRefreshKeepsTheTokenAndNeedsTheBrowser) {
  store->stored = google.issueRefreshToken();
  google.revokeRefreshTokens();
  auto auth = make();
  auth->setInteractiveAllowed(false);
  EXPECT_EQ(failure(auth->getAccessToken()), "SILENT_AUTH_REQUIRED");
  EXPECT_TRUE(store->saves.empty());
  EXPECT_TRUE(browser.opened.empty());

  // Allowed again: the browser sign-in runs and its refresh token replaces the old one.
  auth->setInteractiveAllowed(true);
  EXPECT_TRUE(driveAccepts(run(auth->getAccessToken())));
  EXPECT_EQ(browser.opened.size(), 1u);
  ASSERT_EQ(store->saves.size(), 1u);
  EXPECT_NE(store->saves[0], "");
}

// The stored token is refused, the browser sign-in follows, and its exchange brings no refresh
// token. Saving that absence would erase the stored one, so there must be no save at all.
TEST_F(SignIn, ExchangeWithoutRefreshTokenLeavesTheStoredOne) {
  google.setIssueRefreshTokens(false);
  store->stored = "1//old-token-the-service-refuses";
  auto auth = make();
  EXPECT_TRUE(driveAccepts(run(auth->getAccessToken())));
  EXPECT_TRUE(store->saves.empty());
  EXPECT_EQ(store->stored, "1//old-token-the-service-refuses");
}

TEST_F(SignIn, RefusedExchangesGiveTheExactText) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const std::string prefix = "Échange de token Google échoué : ";
  // The text after the prefix is the error with its description if there is one, the error alone
  // otherwise, and the HTTP status when the body names no error. A 200 without an access token is
  // still a failure, and an HTML body with status 502 gives just the number.
  for (const Case& c : std::vector<Case>{
           {400, R"({"error":"invalid_grant","error_description":"Bad Request"})", prefix + "invalid_grant Bad Request"},
           {401, R"({"error":"invalid_client"})", prefix + "invalid_client"},
           {500, R"({})", prefix + "500"},
           {200, R"({"token_type":"Bearer"})", prefix + "200"},
           {502, "<html>Bad Gateway</html>", prefix + "502"},
       }) {
    google.failWithBody("POST", "/token", c.status, c.body);
    auto auth = make();
    EXPECT_EQ(failure(auth->getAccessToken()), c.message) << c.body;
  }
  // A successful status with a body that is not JSON fails with the reader's message.
  google.failWithBody("POST", "/token", 200, "pas du JSON");
  auto auth = make();
  EXPECT_NE(failure(auth->getAccessToken()).find("JSON"), std::string::npos);
}

TEST_F(SignIn, WithoutAPortTheSignInFailsButAHeldTokenStillServes) {
  // No port known and port 0 have to end alike, before any page is opened.
  for (std::optional<std::uint16_t> port : {std::optional<std::uint16_t>(), std::optional<std::uint16_t>(0)}) {
    listener.port = port;
    auto auth = make();
    EXPECT_EQ(failure(auth->getAccessToken()), "Port loopback OAuth indisponible — relancer l'application desktop.");
    EXPECT_TRUE(browser.opened.empty());
  }
  // The port is still 0 here. A refresh needs no redirect address, so it goes through.
  store->stored = google.issueRefreshToken();
  auto auth = make();
  EXPECT_NO_THROW(run(auth->getAccessToken()));
}

TEST_F(SignIn, CodeWithAnotherStateIsDroppedAndTheWaitEnds) {
  browser.mode = BrowserMode::TamperState;
  // Dropping the code does not end the sign-in, so the test lasts as long as this limit; it is
  // shortened from five seconds, and before make() copies it.
  waitLimit = 300ms;
  auto auth = make();
  EXPECT_EQ(failure(auth->getAccessToken()), kSignInTimedOut);
  EXPECT_EQ(listener.codesDropped, 1);
  EXPECT_EQ(listener.codesPassed, 0);
  EXPECT_FALSE(auth->token().has_value());
  EXPECT_TRUE(tokenRequests().empty());
}

TEST_F(SignIn, ANewSignInEndsTheOneStillWaiting) {
  browser.mode = BrowserMode::Ignore;  // the user closed the first page
  auto auth = make();
  auto first = boost::asio::co_spawn(io, auth->interactive(), boost::asio::use_future);
  // An io_context that has run out of work stays stopped until restart. poll then runs what is
  // ready without blocking, which takes the first sign-in as far as waiting for its code.
  io.restart();
  io.poll();
  ASSERT_TRUE(listener.expected.has_value());
  std::string firstState = *listener.expected;

  browser.mode = BrowserMode::SignIn;
  std::string token = run(auth->interactive());
  EXPECT_TRUE(driveAccepts(token));
  // Running the second sign-in must already have ended the first; waiting zero seconds checks that
  // without running the context any further.
  ASSERT_EQ(first.wait_for(0s), std::future_status::ready);
  try {
    first.get();
    ADD_FAILURE() << "the first sign-in went on";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), kSignInReplaced);
  }
  EXPECT_EQ(browser.opened.size(), 2u);
  EXPECT_NE(test::rawParam(browser.opened[1], "state"), firstState);
}

TEST_F(SignIn, RejectedTokenIsNotHandedOutAgain) {
  store->stored = google.issueRefreshToken();
  auto auth = make();
  std::string token = run(auth->getAccessToken());
  // Rejecting a token other than the held one changes nothing, so a late complaint about an old
  // token cannot discard a newer one.
  auth->rejectAccessToken("another");
  EXPECT_EQ(run(auth->getAccessToken()), token);
  auth->rejectAccessToken(token);
  std::string renewed = run(auth->getAccessToken());
  EXPECT_NE(renewed, token);
  EXPECT_TRUE(driveAccepts(renewed));
}

// ---- where the refresh token lives --------------------------------------------------

class RefreshStorage : public test::DriveTest {
 protected:
  test::TempFolder data;
  std::shared_ptr<MemoryCredentialStore> keyring = std::make_shared<MemoryCredentialStore>();
  // Built from the two members above, which therefore have to be declared first: initializers run
  // in declaration order.
  std::shared_ptr<KeyringRefreshStore> store = std::make_shared<KeyringRefreshStore>(keyring, data.path());
  const std::string entry{kLegacyRefreshTokenKey};
};

// The first load copies the preference into the credential store and removes it; the second must
// find the token without it. Each look at the preferences builds a new PreferenceStore on the
// folder, so no earlier object's state is relied on.
TEST_F(RefreshStorage, LegacyPreferenceTokenMovesToTheCredentialStoreOnce) {
  PreferenceStore(data.path()).set(kLegacyRefreshTokenKey, "1//legacy");
  EXPECT_EQ(run(store->loadRefresh()), "1//legacy");
  EXPECT_EQ(keyring->load(entry), "1//legacy");
  EXPECT_FALSE(PreferenceStore(data.path()).get(kLegacyRefreshTokenKey).has_value());
  EXPECT_EQ(run(store->loadRefresh()), "1//legacy");  // now from the credential store
}

// A save also clears the old preference, even an empty one. Saving an empty token removes the
// credential entry, so the next load gives nullopt.
TEST_F(RefreshStorage, SavingWritesOnlyTheCredentialStoreAndEmptyErases) {
  EXPECT_EQ(run(store->loadRefresh()), std::nullopt);
  PreferenceStore(data.path()).set(kLegacyRefreshTokenKey, "");  // an empty leftover
  run(store->saveRefresh("1//new"));
  EXPECT_EQ(keyring->load(entry), "1//new");
  EXPECT_FALSE(PreferenceStore(data.path()).get(kLegacyRefreshTokenKey).has_value());
  run(store->saveRefresh(""));
  EXPECT_FALSE(keyring->load(entry).has_value());
  EXPECT_EQ(run(store->loadRefresh()), std::nullopt);
}

}  // namespace
}  // namespace fendix::drive
