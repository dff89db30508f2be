#pragma once
// Who the app is: shown in the window, the desktop entry and the bridge's appInfo.

#include <string_view>

namespace fendix::shell {

inline constexpr std::string_view kProductName = "Fendix";
inline constexpr std::string_view kVersion = "0.0.0-beta20";
inline constexpr std::string_view kAppId = "io.fendix.app";

}  // namespace fendix::shell
