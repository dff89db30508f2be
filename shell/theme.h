#pragma once
// The colour theme preference, kept under "coffre-theme" in the device preference store.

#include <optional>
#include <string>

#include "vault/device_state.h"

namespace fendix::shell {

// "light" exactly when the stored value is "light"; anything else, or nothing, is "dark".
std::string themeFromStored(const std::optional<std::string>& stored);

// The stored theme; a store that cannot be read leaves the dark theme, silently.
std::string readTheme(PreferenceStore& store);

// The script that marks the document root before the first paint.
std::string themeBootScript(const std::string& theme);

}  // namespace fendix::shell
