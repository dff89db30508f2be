/*
 * Turns raw statement bytes into UTF-8 by trying the most certain evidence first: a UTF-16 mark,
 * then a UTF-8 mark or bytes that check as UTF-8, and Windows-1252 for what remains. The detecting
 * and the two decoding entry points follow that same order, so a change to one has to be made in
 * the others. ASCII runs are skipped eight bytes at a time in both the validity check and the
 * Windows-1252 decoder, while text that is already UTF-8 is copied or moved whole.
 */
#include "statement/text_encoding.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "core/unicode_text.h"
#include "statement/huge_pages.h"

namespace fendix {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Index of the first byte at or after `i` that is not ASCII, or `n`.
std::size_t skipAscii(const char* p, std::size_t i, std::size_t n) {
  // A set top bit in any of the eight bytes ends the fast loop, and the byte loop then finds which
  // one it was. With n = 11 and the first such byte at 9, one word takes i to 8 and the byte loop
  // stops at 9. memcpy lets p + i have any alignment.
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & kHighBits) break;
    i += 8;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

bool hasUtf16Mark(std::string_view bytes) {
  return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For U+00E9, 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string copyText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Comes between reserve and append: the buffer exists but holds no text yet, and append stays
  // within the reserved capacity, so it does not move afterwards.
  adviseHugePages(out.data(), out.capacity());
  out.append(text);
  return out;
}

// Windows-1252's bytes 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT counts in int32_t; longer texts are left to the decoders that cope.
  if (text.size() > 0x7FFFFFFF) return false;
  auto n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < n) {
    i = static_cast<std::int32_t>(skipAscii(text.data(), static_cast<std::size_t>(i), static_cast<std::size_t>(n)));
    if (i >= n) break;
    UChar32 c;
    // Moves i past the whole sequence and sets c negative when it is ill-formed. It reads a byte
    // at once, hence the break above when the ASCII run reaches the end.
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

TextEncoding detectTextEncoding(std::string_view bytes) {
  if (hasUtf16Mark(bytes)) return TextEncoding::kUtf16;
  // A UTF-8 mark says what the file is: a stray bad byte in it is damage, not another encoding.
  if (bytes.starts_with(kUtf8Mark) || isValidUtf8(bytes)) return TextEncoding::kUtf8;
  return TextEncoding::kWindows1252;
}

std::string decodeStatementBytes(std::string_view bytes) {
  if (hasUtf16Mark(bytes)) return decodeUtf16(bytes);
  const bool marked = bytes.starts_with(kUtf8Mark);
  std::string_view text = marked ? bytes.substr(kUtf8Mark.size()) : bytes;
  if (isValidUtf8(text)) return copyText(text);
  return marked ? decodeUtf8(bytes) : decodeWindows1252(bytes);
}

DecodedText decodeStatementText(std::string bytes) {
  if (hasUtf16Mark(bytes)) return {decodeUtf16(bytes), 0};
  const bool marked = bytes.starts_with(kUtf8Mark);
  const std::size_t start = marked ? kUtf8Mark.size() : 0;
  // The mark stays in the moved buffer, since erasing it would shift all the text; a caller has to
  // begin reading at `start`, which is 3 behind a mark.
  if (isValidUtf8(std::string_view(bytes).substr(start))) return {std::move(bytes), start};
  return {marked ? decodeUtf8(bytes) : decodeWindows1252(bytes), 0};
}

std::string decodeUtf8Bytes(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  return isValidUtf8(bytes) ? copyText(bytes) : decodeUtf8(bytes);
}

std::string decodeWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t ascii = skipAscii(bytes.data(), i, bytes.size());
    out.append(bytes.data() + i, ascii - i);
    if (ascii == bytes.size()) break;
    auto b = static_cast<unsigned char>(bytes[ascii]);
    // 0x80 takes entry 0, U+20AC, and 0xE9 is already its own code point, U+00E9. skipAscii
    // stopped here, so b is at least 0x80 and the index cannot go below zero.
    appendUtf8(out, b < 0xA0 ? kHighControls[b - 0x80] : static_cast<char32_t>(b));
    i = ascii + 1;
  }
  return out;
}

std::string decodeUtf16(std::string_view bytes) {
  // Read before the mark is removed below; without a mark the units are taken as little-endian.
  const bool big = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
  if (hasUtf16Mark(bytes)) bytes.remove_prefix(2);
  auto unit = [&](std::size_t i) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big ? (a << 8 | b) : (b << 8 | a));
  };
  std::string out;
  out.reserve(bytes.size());
  // Whole pairs only, so unit() can read i + 1 without passing the end.
  const std::size_t units = bytes.size() / 2;
  for (std::size_t u = 0; u < units; ++u) {
    char16_t c = unit(2 * u);
    if (c >= 0xD800 && c <= 0xDBFF && u + 1 < units) {
      char16_t low = unit(2 * (u + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        appendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00));
        ++u;
        continue;
      }
    }
    // A high surrogate without its low half ends up here and the next unit is still read by
    // itself: D800 0041 becomes U+FFFD, then "A".
    appendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  if (bytes.size() % 2) appendUtf8(out, U'\uFFFD');
  return out;
}

}  // namespace fendix
