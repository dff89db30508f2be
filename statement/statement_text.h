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

// The line starting at `pos`, without its end, and `pos` moved past that end: a line
// ends at LF, CR LF or a lone CR (old Mac files end every line with CR alone).
std::string_view nextLine(std::string_view text, std::size_t& pos);

// `text` cut to about `max` bytes on a character boundary, with "…" when cut: what an
// error message quotes of a file's line, never the rest of the file.
std::string quoteCut(std::string_view text, std::size_t max = 80);

}  // namespace fendix
