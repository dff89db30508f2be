#pragma once
// Standard Base64, as the page sends a file's bytes (FileReader's data URLs, btoa).

#include <optional>
#include <string>
#include <string_view>

namespace fendix::shell {

// The bytes, or none when the text is not Base64 (padding optional, no white space).
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace fendix::shell
