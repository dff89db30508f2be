/*
 * Lower-cases text, splits it into lines and shortens it for messages, working directly on UTF-8
 * bytes. Lower-casing goes from the cheapest path to the dearest: eight ASCII bytes at once, then
 * single bytes and Latin-1 pairs, then ICU for the whole text. The functions share no state;
 * nextLine keeps its place in the caller's pos.
 */
#include "statement/statement_text.h"

#include <cstdint>
#include <cstring>

#include "core/unicode_text.h"

namespace fendix {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

// Bytes outside 'A' to 'Z' are copied as they are, so multi-byte UTF-8 characters survive and the
// locale plays no part.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string lowerCase(std::string_view text) {
  std::string out;
  appendLowerCase(out, text);
  return out;
}

void appendLowerCase(std::string& out, std::string_view text) {
  // ASCII and the Latin-1 letters (À..Þ) are lowered here; any other character sends
  // the whole text through ICU's full lower-casing.
  const std::size_t start = out.size();
  // One resize is enough because each character lowered here keeps its byte length.
  out.resize(start + text.size());
  char* dst = out.data() + start;
  std::size_t i = 0;
  // Eight ASCII bytes at a time: the bytes from 'A' to 'Z' get 0x20 added.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & kHighBits) break;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    // Adds 0x3F to each byte, setting its high bit from 'A' up; pastZ adds 0x25, setting it from
    // '[' up. They differ only for 'A' to 'Z', and that bit shifted right by 2 is 0x20. For 'A'
    // (0x41) the sums are 0x80 and 0x66, giving 0x61, 'a'. No sum carries into the next byte,
    // since each byte is below 0x80.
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
    // A lead byte at the very end gets 0 here, fails both pair tests and goes to ICU.
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC3 && next >= 0x80 && next <= 0xBF) {  // U+00C0..U+00FF
      dst[i] = static_cast<char>(c);
      // É is C3 89 and becomes C3 A9. 0x97 is the sign ×, and 0x9F is ß, already lower case.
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
    // Drops what was lowered so far but keeps what out held before the call.
    out.resize(start);
    out += toLowerFull(text);
    return;
  }
}

std::string_view nextLine(std::string_view text, std::size_t& pos) {
  std::size_t start = pos;
  std::size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) {
    // One past the end marks the last line as taken. A text ending in a line end stops at pos ==
    // size instead and yields one more, empty line. Calling again with pos beyond the size makes
    // substr throw.
    pos = text.size() + 1;
    return text.substr(start);
  }
  pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  return text.substr(start, end - start);
}

std::string quoteCut(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  // Steps back over continuation bytes: "café!" cut at 4 would split é, so it gives "caf…". The
  // ellipsis comes on top of max.
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return std::string(text.substr(0, cut)) + "…";
}

}  // namespace fendix
