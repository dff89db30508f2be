#pragma once
// The window's page zoom, kept on the device under "fendix-zoom": the steps that
// Ctrl+plus and Ctrl+minus move through, and the stored level. (In a browser the
// browser's own zoom does this.)

#include <optional>
#include <string>
#include <string_view>

#include "vault/device_state.h"

namespace fendix::shell {

inline constexpr std::string_view kZoomKey = "fendix-zoom";
inline constexpr double kDefaultZoom = 1.0;

// The next step up or down from `level`; the largest or smallest step stays where it is.
double zoomIn(double level);
double zoomOut(double level);

// The stored level when it is one of the steps; anything else, or nothing, is 1.
double zoomFromStored(const std::optional<std::string>& stored);
// The stored level; a store that cannot be read leaves 1, silently.
double readZoom(PreferenceStore& store);
// Stores `level` ("1.25"); the default level removes the key.
void saveZoom(PreferenceStore& store, double level);

}  // namespace fendix::shell
