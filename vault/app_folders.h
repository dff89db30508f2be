#pragma once
// Where the app keeps its files on this device, by the platform's conventions: the data
// folder (device database, preferences, the web view's storage) and the cache folder
// (what can be thrown away, such as the web view's cache).

#include <filesystem>

namespace fendix {

// Linux and other XDG systems: $XDG_DATA_HOME/io.fendix.app, or
// ~/.local/share/io.fendix.app. macOS: ~/Library/Application Support/io.fendix.app.
std::filesystem::path appDataFolder();

// Linux and other XDG systems: $XDG_CACHE_HOME/io.fendix.app, or ~/.cache/io.fendix.app.
// macOS: ~/Library/Caches/io.fendix.app.
std::filesystem::path appCacheFolder();

}  // namespace fendix
