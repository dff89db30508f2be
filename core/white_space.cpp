/*
 * Finds white space at either end of UTF-8 text by comparing bytes, without decoding. whiteSpaceAt
 * recognises a character from its first byte on, whiteSpaceBefore tries the possible starts before
 * an end and asks whiteSpaceAt, and trimming steps inwards with both. Results are views into the
 * caller's text, which must outlive them.
 */
#include "core/white_space.h"

namespace fendix {
namespace {

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the multi-byte white-space character whose bytes are b0 b1 b2 (b1, b2 may
// be past the end, given as 0), or 0.
std::size_t multiByteSpace(unsigned char b0, unsigned char b1, unsigned char b2) {
  switch (b0) {
    case 0xC2:
      return b1 == 0xA0 ? 2 : 0;  // U+00A0
    case 0xE1:
      return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
    case 0xE2:
      if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
      return b1 == 0x81 && b2 == 0x9F ? 3 : 0;  // U+205F
    case 0xE3:
      return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
    case 0xEF:
      return b1 == 0xBB && b2 == 0xBF ? 3 : 0;  // U+FEFF
    default:
      return 0;
  }
}

}  // namespace

std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  // Reads past the end give 0, which matches no continuation byte, so a sequence cut short is not
  // white space.
  auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  unsigned char b0 = at(pos);
  if (b0 < 0x80) return isAsciiSpace(b0) ? 1 : 0;
  return multiByteSpace(b0, at(pos + 1), at(pos + 2));
}

std::size_t whiteSpaceBefore(std::string_view text, std::size_t end) {
  if (end == 0 || end > text.size()) return 0;
  auto last = static_cast<unsigned char>(text[end - 1]);
  if (last < 0x80) return isAsciiSpace(last) ? 1 : 0;
  // The length must match exactly, so that the character found ends at `end` and not before or
  // after it.
  if (end >= 2 && whiteSpaceAt(text, end - 2) == 2) return 2;
  if (end >= 3 && whiteSpaceAt(text, end - 3) == 3) return 3;
  return 0;
}

std::string_view trimWhiteSpace(std::string_view text) {
  auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !isAsciiSpace(static_cast<unsigned char>(c)); };
  // When both ends are ASCII and not white space there is nothing to trim. A byte of 0x80 or more
  // may belong to a wider space, so it takes the full path.
  if (text.empty() || (plain(text.front()) && plain(text.back()))) return text;
  std::size_t begin = 0, end = text.size();
  while (std::size_t n = whiteSpaceAt(text, begin)) begin += n;
  while (end > begin) {
    std::size_t n = whiteSpaceBefore(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

bool isBlank(std::string_view text) { return trimWhiteSpace(text).empty(); }

}  // namespace fendix
