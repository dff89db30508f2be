#pragma once
// The Google sign-in: an access token for the user's Drive, kept in memory, renewed with
// the stored refresh token, and, when neither works and the browser may be opened, got
// through Google's authorization-code flow for installed apps (PKCE S256, a random
// `state`, a redirect to the app's loopback listener).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive/credential_store.h"
#include "drive/google_config.h"
#include "drive/http_client.h"
#include "drive/oauth_loopback.h"

namespace fendix::drive {

inline constexpr std::string_view kSilentAuthRequired = "SILENT_AUTH_REQUIRED";
inline constexpr std::string_view kPortUnavailable =
    "Port loopback OAuth indisponible — relancer l'application desktop.";
inline constexpr std::string_view kExchangeFailed = "Échange de token Google échoué : ";

// An access token and its expiry in milliseconds since the epoch.
struct DriveToken {
  std::string value;
  std::int64_t exp = 0;
};

// Where the Drive backend gets its tokens.
class AccessTokenSource {
 public:
  virtual ~AccessTokenSource() = default;
  virtual Task<std::string> getAccessToken() = 0;
  // The service refused this token (HTTP 401): it is not handed out again.
  virtual void rejectAccessToken(const std::string& token) { (void)token; }
};

struct DriveAuthSettings {
  GoogleConfig google;
  std::shared_ptr<HttpClient> http;
  // The redirect URI for the loopback listener; throws when its port cannot be had.
  std::function<std::string()> getRedirect;
  std::shared_ptr<RefreshTokenStore> refreshStore;  // none: nothing is stored
  std::shared_ptr<OAuthLoopback> loopback;
  // Opens the URL in the user's default browser.
  std::function<void(std::string url)> openUrl;
  std::function<std::int64_t()> nowMs;  // none: the system clock
  // How long a sign-in waits for the browser to come back.
  std::chrono::milliseconds codeWaitLimit{std::chrono::minutes(5)};
};

class DesktopDriveAuth : public AccessTokenSource, public std::enable_shared_from_this<DesktopDriveAuth> {
 public:
  // Owned by a shared_ptr: a call keeps its object alive while it waits.
  explicit DesktopDriveAuth(DriveAuthSettings settings);

  // The held token while it has more than a minute left; else a renewal with the
  // refresh token; else, when allowed, the browser sign-in; else "SILENT_AUTH_REQUIRED".
  Task<std::string> getAccessToken() override;
  // A new access token from the refresh token, or none when the service refuses it.
  // An answer without the Drive scope erases the stored refresh token.
  Task<std::optional<std::string>> refresh(std::string storedToken);
  // The browser sign-in; fails with the redirect's failure, the wait's, or the code
  // exchange's ("Échange de token Google échoué : …").
  Task<std::string> interactive();
  // The form body of `params`, with client_secret last when there is one.
  std::string withSecret(std::vector<Header> params) const;
  void rejectAccessToken(const std::string& token) override;

  bool interactiveAllowed() const { return interactiveAllowed_; }
  void setInteractiveAllowed(bool allowed) { interactiveAllowed_ = allowed; }
  const std::optional<DriveToken>& token() const { return token_; }
  const std::optional<std::string>& refreshToken() const { return refreshToken_; }

 private:
  std::int64_t nowMs() const;

  DriveAuthSettings settings_;
  std::optional<DriveToken> token_;
  std::optional<std::string> refreshToken_;
  bool interactiveAllowed_ = true;
};

}  // namespace fendix::drive
