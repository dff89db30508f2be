/*
 * Picks a free file name in the download folder and claims it by creating the file, so the check
 * and the claim are one step. The empty file stays behind for the caller to fill.
 */
#include "shell/download_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/system_error_text.h"

namespace fendix::shell {

std::string numberedName(std::string_view name, int n) {
  std::string suffix = " (" + std::to_string(n) + ")";
  std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".env" with 1 gives ".env (1)", while "a.tar.gz"
  // gives "a.tar (1).gz".
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

std::filesystem::path reserveDownloadPath(const std::filesystem::path& dir, std::string_view suggested) {
  std::string_view base = suggested;
  if (std::size_t slash = base.find_last_of("/\\"); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  std::string name = base.empty() || base == "." || base == ".." ? "téléchargement" : std::string(base);
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) throw std::runtime_error("Téléchargement impossible : " + systemErrorText(made) + " (" + dir.string() + ")");
  for (int n = 0; n < 10000; ++n) {
    std::filesystem::path candidate = dir / (n == 0 ? name : numberedName(name, n));
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another number; a failure such as a missing permission would
    // repeat for each candidate.
    if (errno != EEXIST) throw std::runtime_error("Téléchargement impossible : " + systemErrorText(errno) + " (" + candidate.string() + ")");
  }
  throw std::runtime_error("Téléchargement impossible : trop de fichiers du même nom.");
}

}  // namespace fendix::shell
