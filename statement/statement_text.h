#pragma once
// Text services of the statement reader: decoding a file's bytes, white space as the
// reader understands it, and the lower-casing of statement labels.
//
// White space is the set JavaScript's trim() and \s use: tab, line feed, vertical tab,
// form feed, carriage return, space, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 and U+FEFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace fendix {

// The file's bytes as UTF-8 text: a leading byte-order mark dropped, every invalid
// byte sequence replaced by U+FFFD. Valid input is only checked, not rebuilt.
std::string decodeStatementBytes(std::string_view bytes);

// Byte length of the white-space character starting at `pos`, or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos);
// Byte length of the white-space character ending just before `end`, or 0.
std::size_t whiteSpaceBefore(std::string_view text, std::size_t end);

std::string_view trimWhiteSpace(std::string_view text);
// Empty or white space only.
bool isBlank(std::string_view text);

// Full Unicode lower-casing, with a fast path for ASCII text.
std::string lowerCase(std::string_view text);
void appendLowerCase(std::string& out, std::string_view text);

}  // namespace fendix
