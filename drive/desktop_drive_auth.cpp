/*
 * Hands out access tokens for Drive, going from the cheapest source to the dearest: the token in
 * memory, a renewal with the refresh token, then the browser. getAccessToken chooses among them;
 * refresh and interactive each post a form to the token endpoint and leave the new token in token_
 * for later calls. The refresh token is read from the store when none is in memory, and written
 * there when a sign-in issues one. The members have no lock, so calls belong on one thread.
 */
#include "drive/desktop_drive_auth.h"

#include <chrono>
#include <stdexcept>

#include "core/json_value.h"
#include "drive/pkce.h"

namespace fendix::drive {

namespace {

const char* kFormType = "application/x-www-form-urlencoded";

// Null when the member is absent or not a string. The pointer leads into `body`, which must
// outlive its use.
const std::string* stringMember(const json::Value& body, std::string_view key) {
  const json::Value* v = body.find(key);
  return v && v->isString() ? &v->asString() : nullptr;
}

// expires_in in milliseconds; an answer without it gives a token that is never reused.
std::int64_t lifetimeMs(const json::Value& body) {
  const json::Value* v = body.find("expires_in");
  // An expires_in of 3599 gives 3599000.
  if (v && v->isNumber() && v->asNumber() > 0) return static_cast<std::int64_t>(v->asNumber() * 1000);
  if (v && v->isString()) {
    try {
      return static_cast<std::int64_t>(std::stod(v->asString()) * 1000);
    } catch (const std::exception&) {
    }
  }
  return 0;
}

// Compares whole words, so a longer scope that merely begins with the wanted one does not count.
// For the last word `end` is npos, and substr cuts the oversized length to what is left.
bool hasScope(const std::string& scopes, std::string_view wanted) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = scopes.find(' ', start);
    if (std::string_view(scopes).substr(start, end - start) == wanted) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

std::string trimSpaces(std::string s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// "Échange de token Google échoué : " + (error or status) + " " + (description or "").
std::string exchangeFailure(long status, const json::Value& body) {
  const std::string* error = stringMember(body, "error");
  const std::string* description = stringMember(body, "error_description");
  std::string text(kExchangeFailed);
  text += error && !error->empty() ? *error : std::to_string(status);
  text += ' ';
  if (description) text += *description;
  // With status 400 and neither member, the text ends in "400 "; trimming removes the space left
  // by the missing description.
  return trimSpaces(std::move(text));
}

}  // namespace

DesktopDriveAuth::DesktopDriveAuth(DriveAuthSettings settings) : settings_(std::move(settings)) {}

std::int64_t DesktopDriveAuth::nowMs() const {
  if (settings_.nowMs) return settings_.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string DesktopDriveAuth::withSecret(std::vector<Header> params) const {
  if (!settings_.google.clientSecret.empty()) params.emplace_back("client_secret", settings_.google.clientSecret);
  return formEncode(params);
}

void DesktopDriveAuth::rejectAccessToken(const std::string& token) {
  // Compares first, since a refusal may arrive late, after a newer token has taken the refused
  // one's place.
  if (token_ && token_->value == token) token_.reset();
}

Task<std::string> DesktopDriveAuth::getAccessToken() {
  std::shared_ptr<DesktopDriveAuth> self = shared_from_this();
  // The margin of 60 000 ms keeps a token from expiring on its way to the service. One that lives
  // 3600 s is reused for 3540 s, and one with a lifetime of 0 is not reused.
  if (token_ && token_->exp - 60'000 > nowMs()) co_return token_->value;
  if ((!refreshToken_ || refreshToken_->empty()) && settings_.refreshStore)
    refreshToken_ = co_await settings_.refreshStore->loadRefresh();
  if (refreshToken_ && !refreshToken_->empty()) {
    // refresh takes its own copy of the text, which matters because it may reset refreshToken_
    // while it runs. None leads on to the browser sign-in, or to the failure below when that is
    // not allowed.
    if (std::optional<std::string> fresh = co_await refresh(*refreshToken_)) co_return *fresh;
  }
  if (!interactiveAllowed_) throw std::runtime_error(std::string(kSilentAuthRequired));
  co_return co_await interactive();
}

Task<std::optional<std::string>> DesktopDriveAuth::refresh(std::string storedToken) {
  std::shared_ptr<DesktopDriveAuth> self = shared_from_this();
  HttpRequest request{"POST", settings_.google.tokenEndpoint(), {{"Content-Type", kFormType}},
                      withSecret({{"client_id", settings_.google.clientId},
                                  {"grant_type", "refresh_token"},
                                  {"refresh_token", std::move(storedToken)}})};
  HttpResponse answer = co_await settings_.http->send(std::move(request));
  // Refused: the same refresh token is tried again next time.
  if (!answer.ok()) co_return std::nullopt;
  json::Value body = json::parse(answer.body);
  // An answer that does not mention scopes is accepted; only a list that lacks the Drive scope
  // counts as a loss of access. Both tokens are then forgotten, in memory and in the store, so the
  // next attempt does not renew with the same one.
  if (const std::string* scope = stringMember(body, "scope"); scope && !hasScope(*scope, kDriveScope)) {
    token_.reset();
    refreshToken_.reset();
    if (settings_.refreshStore) co_await settings_.refreshStore->saveRefresh("");
    co_return std::nullopt;
  }
  const std::string* access = stringMember(body, "access_token");
  if (!access || access->empty()) co_return std::nullopt;
  token_ = DriveToken{*access, nowMs() + lifetimeMs(body)};
  co_return *access;
}

Task<std::string> DesktopDriveAuth::interactive() {
  std::shared_ptr<DesktopDriveAuth> self = shared_from_this();
  if (!settings_.getRedirect) throw std::runtime_error(std::string(kPortUnavailable));
  std::string redirect = settings_.getRedirect();
  if (!settings_.loopback) throw std::runtime_error(std::string(kPortUnavailable));
  // The verifier stays here until the code is exchanged; the browser's URL carries only its
  // challenge. A code caught on the way cannot be redeemed without it.
  std::string verifier = newCodeVerifier();
  std::string state = newOAuthState();
  std::string url = settings_.google.authorizationEndpoint() + "?" +
                    formEncode({{"client_id", settings_.google.clientId},
                                {"redirect_uri", redirect},
                                {"response_type", "code"},
                                {"scope", std::string(kDriveScope)},
                                {"code_challenge", codeChallenge(verifier)},
                                {"code_challenge_method", "S256"},
                                {"access_type", "offline"},
                                {"prompt", "consent"},
                                {"state", state}});
  // Handed to the wait instead of being called here, so the listener decides when the browser
  // opens. It owns copies of the function and the URL, and does nothing when no function was
  // given.
  std::function<void()> openBrowser = [open = settings_.openUrl, url] {
    if (open) open(url);
  };
  std::string raw = co_await settings_.loopback->waitForCode(state, settings_.codeWaitLimit, std::move(openBrowser));
  // Decoded because formEncode will encode it again: "4%2Fab" becomes "4/ab" here, where otherwise
  // its percent sign would be escaped a second time.
  std::string code = percentDecode(raw);

  // OAuth wants the same redirect_uri here as in the authorization request, hence the one
  // `redirect` string for both.
  HttpRequest request{"POST", settings_.google.tokenEndpoint(), {{"Content-Type", kFormType}},
                      withSecret({{"client_id", settings_.google.clientId},
                                  {"grant_type", "authorization_code"},
                                  {"code", code},
                                  {"redirect_uri", redirect},
                                  {"code_verifier", verifier}})};
  HttpResponse answer = co_await settings_.http->send(std::move(request));
  json::Value body;
  try {
    body = json::parse(answer.body);
  } catch (const json::ParseError&) {
    // A refusal whose body is not JSON (a proxy's error page) still reads as a refusal.
    if (answer.ok()) throw;
  }
  const std::string* access = stringMember(body, "access_token");
  if (!answer.ok() || !access || access->empty()) throw std::runtime_error(exchangeFailure(answer.status, body));
  token_ = DriveToken{*access, nowMs() + lifetimeMs(body)};
  std::string value = *access;
  // Without a new refresh token in the answer, the one already held stays. Memory is set before
  // the store, so if the save throws this call fails, but the next getAccessToken can still use
  // the token obtained.
  if (const std::string* issued = stringMember(body, "refresh_token"); issued && !issued->empty()) {
    refreshToken_ = *issued;
    if (settings_.refreshStore) co_await settings_.refreshStore->saveRefresh(*issued);
  }
  co_return value;
}

}  // namespace fendix::drive
