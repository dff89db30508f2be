#pragma once
// Where the Google services are and who the app is to them. Fixed at build time
// (PUBLIC_ZB_GOOGLE_CLIENT_ID, PUBLIC_ZB_GOOGLE_CLIENT_SECRET and the three hosts), so
// a test build can point everything at a fake server.

#include <string>
#include <string_view>

namespace fendix::drive {

// Full access to the user's Drive: the one scope the app asks for.
inline constexpr std::string_view kDriveScope = "https://www.googleapis.com/auth/drive";

struct GoogleConfig {
  std::string clientId;
  std::string clientSecret;  // may be empty, and is then never sent
  std::string accountsUrl;   // scheme and host of the authorization endpoint
  std::string oauthUrl;      // scheme and host of the token endpoint
  std::string apiUrl;        // scheme and host of the Drive API

  std::string authorizationEndpoint() const { return accountsUrl + "/o/oauth2/v2/auth"; }
  std::string tokenEndpoint() const { return oauthUrl + "/token"; }
  std::string driveBase() const { return apiUrl + "/drive/v3"; }
  std::string uploadBase() const { return apiUrl + "/upload/drive/v3"; }

  // Every service on one host (a test server).
  static GoogleConfig onHost(std::string base, std::string clientId, std::string clientSecret = "");
};

// The settings the build was configured with.
GoogleConfig builtInGoogleConfig();

}  // namespace fendix::drive
