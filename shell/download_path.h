#pragma once
// Where a download from the page lands: the user's download folder, under the name the
// page gave, never over an existing file.

#include <filesystem>
#include <string>
#include <string_view>

namespace fendix::shell {

// "rapport.csv", 2 → "rapport (2).csv"; a name without extension gets the number at the end.
std::string numberedName(std::string_view name, int n);

// Creates an empty file in `dir` named after `suggested` (only its last path segment;
// "téléchargement" when that is empty, "." or ".."), numbered when the name is taken,
// and returns its path. The file is created exclusively, so two downloads never share it.
std::filesystem::path reserveDownloadPath(const std::filesystem::path& dir, std::string_view suggested);

}  // namespace fendix::shell
