#pragma once
// Who the app is: shown in the window, the desktop entry and the bridge's appInfo.

#include <string_view>

#include "fendix_version.h"

namespace fendix::shell {

inline constexpr std::string_view kProductName = "Fendix";
inline constexpr std::string_view kVersion = FENDIX_VERSION;
inline constexpr std::string_view kAppId = "io.fendix.app";

}  // namespace fendix::shell
