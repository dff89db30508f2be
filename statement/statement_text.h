#pragma once
// Text services of the statement reader: decoding a file's bytes, white space as the
// reader understands it (JavaScript's, core/white_space.h), and the lower-casing of
// statement labels.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/white_space.h"
#include "statement/text_encoding.h"

namespace fendix {

// Only the letters A to Z changed: for the names and tags of file formats.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// Full Unicode lower-casing, with a fast path for ASCII text.
std::string lowerCase(std::string_view text);
void appendLowerCase(std::string& out, std::string_view text);

}  // namespace fendix
