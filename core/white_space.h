#pragma once
// White space as JavaScript's trim() and \s see it: tab, line feed, vertical tab, form
// feed, carriage return, space, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000 and U+FEFF, in UTF-8 text.

#include <cstddef>
#include <string_view>

namespace fendix {

// Byte length of the white-space character starting at `pos`, or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos);
// Byte length of the white-space character ending just before `end`, or 0.
std::size_t whiteSpaceBefore(std::string_view text, std::size_t end);

std::string_view trimWhiteSpace(std::string_view text);
// Empty or white space only.
bool isBlank(std::string_view text);

}  // namespace fendix
