#pragma once
// Unicode services on UTF-8 text (ICU), independent of the device's language.

#include <string>
#include <string_view>

namespace fendix {

// Full Unicode lower-casing (root locale).
std::string toLowerFull(std::string_view utf8);
// Canonical decomposition (NFD) with the combining marks U+0300..U+036F removed.
std::string stripAccents(std::string_view utf8);
// toLowerFull then stripAccents, quickly for Latin text: how searches compare texts.
std::string foldCaseAndAccents(std::string_view utf8);
void appendFoldedCaseAndAccents(std::string& out, std::string_view utf8);
// Bytes that are not UTF-8 become U+FFFD; a leading byte-order mark is dropped.
std::string decodeUtf8(std::string_view bytes);
// Whether decodeUtf8 would change the bytes (a byte-order mark, or bytes that are not
// UTF-8); a fast check so well-formed text needs no copy.
bool needsUtf8Decoding(std::string_view bytes);
// Length in UTF-16 code units, as JavaScript counts a string's length.
std::size_t utf16Length(std::string_view utf8);

}  // namespace fendix
