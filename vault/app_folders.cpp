#include "vault/app_folders.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace fendix {
namespace {

constexpr const char* kAppId = "io.fendix.app";

std::filesystem::path home() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw std::runtime_error("Dossier personnel introuvable (HOME n'est pas défini).");
  return home;
}

#if !defined(__APPLE__)
// The XDG base directory `variable` names, or `fallback` under the home folder. A relative
// value is invalid by the XDG rules and ignored.
std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && *value && std::filesystem::path(value).is_absolute()) return std::filesystem::path(value) / kAppId;
  return home() / fallback / kAppId;
}
#endif

}  // namespace

std::filesystem::path appDataFolder() {
#if defined(__APPLE__)
  return home() / "Library" / "Application Support" / kAppId;
#else
  return xdgFolder("XDG_DATA_HOME", ".local/share");
#endif
}

std::filesystem::path appCacheFolder() {
#if defined(__APPLE__)
  return home() / "Library" / "Caches" / kAppId;
#else
  return xdgFolder("XDG_CACHE_HOME", ".cache");
#endif
}

}  // namespace fendix
