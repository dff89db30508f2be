/*
 * Builds the settings for reaching Google, either with one base address standing for all three
 * services or from macros fixed at compile time, where a macro the build leaves undefined takes
 * the fallback given here.
 */
#include "drive/google_config.h"

// Set by drive/CMakeLists.txt for this file only.
#ifndef FENDIX_GOOGLE_CLIENT_ID
#define FENDIX_GOOGLE_CLIENT_ID ""
#endif
#ifndef FENDIX_GOOGLE_CLIENT_SECRET
#define FENDIX_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef FENDIX_GOOGLE_ACCOUNTS_URL
#define FENDIX_GOOGLE_ACCOUNTS_URL "https://accounts.google.com"
#endif
#ifndef FENDIX_GOOGLE_OAUTH_URL
#define FENDIX_GOOGLE_OAUTH_URL "https://oauth2.googleapis.com"
#endif
#ifndef FENDIX_GOOGLE_API_URL
#define FENDIX_GOOGLE_API_URL "https://www.googleapis.com"
#endif

namespace fendix::drive {

GoogleConfig GoogleConfig::onHost(std::string base, std::string clientId, std::string clientSecret) {
  // The base fills three fields and is therefore copied, while each credential is used once and
  // can be moved.
  return GoogleConfig{std::move(clientId), std::move(clientSecret), base, base, base};
}

GoogleConfig builtInGoogleConfig() {
  return GoogleConfig{FENDIX_GOOGLE_CLIENT_ID, FENDIX_GOOGLE_CLIENT_SECRET, FENDIX_GOOGLE_ACCOUNTS_URL,
                      FENDIX_GOOGLE_OAUTH_URL, FENDIX_GOOGLE_API_URL};
}

}  // namespace fendix::drive
