#include "statement/statement_text.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "core/unicode_text.h"
#include "statement/huge_pages.h"

namespace fendix {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Index of the first byte at or after `i` that is not ASCII, or `n`.
std::size_t skipAscii(const char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & kHighBits) break;
    i += 8;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT counts in int32_t; longer texts take the slow path, which copes.
  if (text.size() > 0x7FFFFFFF) return false;
  auto n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < n) {
    i = static_cast<std::int32_t>(skipAscii(text.data(), static_cast<std::size_t>(i), static_cast<std::size_t>(n)));
    if (i >= n) break;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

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

std::string decodeStatementBytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!isValidUtf8(bytes)) return decodeUtf8(bytes);
  std::string text;
  text.reserve(bytes.size());
  adviseHugePages(text.data(), text.capacity());
  text.append(bytes);
  return text;
}

std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  unsigned char b0 = at(pos);
  if (b0 < 0x80) return isAsciiSpace(b0) ? 1 : 0;
  return multiByteSpace(b0, at(pos + 1), at(pos + 2));
}

std::size_t whiteSpaceBefore(std::string_view text, std::size_t end) {
  if (end == 0 || end > text.size()) return 0;
  auto last = static_cast<unsigned char>(text[end - 1]);
  if (last < 0x80) return isAsciiSpace(last) ? 1 : 0;
  if (end >= 2 && whiteSpaceAt(text, end - 2) == 2) return 2;
  if (end >= 3 && whiteSpaceAt(text, end - 3) == 3) return 3;
  return 0;
}

std::string_view trimWhiteSpace(std::string_view text) {
  auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !isAsciiSpace(static_cast<unsigned char>(c)); };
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

std::string lowerCase(std::string_view text) {
  std::string out;
  appendLowerCase(out, text);
  return out;
}

void appendLowerCase(std::string& out, std::string_view text) {
  // ASCII and the Latin-1 letters (À..Þ) are lowered here; any other character sends
  // the whole text through ICU's full lower-casing.
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* dst = out.data() + start;
  std::size_t i = 0;
  // Eight ASCII bytes at a time: the bytes from 'A' to 'Z' get 0x20 added.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & kHighBits) break;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    std::uint64_t atLeastA = word + (0x80 - 'A') * kOnes;
    std::uint64_t pastZ = word + (0x80 - 'Z' - 1) * kOnes;
    word |= ((atLeastA ^ pastZ) & kHighBits) >> 2;
    std::memcpy(dst + i, &word, 8);
  }
  for (; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      dst[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
      continue;
    }
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC3 && next >= 0x80 && next <= 0xBF) {  // U+00C0..U+00FF
      dst[i] = static_cast<char>(c);
      dst[i + 1] = static_cast<char>(next >= 0x80 && next <= 0x9E && next != 0x97 ? next + 0x20 : next);
      ++i;
      continue;
    }
    if (c == 0xC2 && next >= 0x80 && next <= 0xBF) {  // U+0080..U+00BF: no letters to lower
      dst[i] = static_cast<char>(c);
      dst[i + 1] = static_cast<char>(next);
      ++i;
      continue;
    }
    out.resize(start);
    out += toLowerFull(text);
    return;
  }
}

}  // namespace fendix
