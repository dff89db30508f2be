/*
 * Lower-cases UTF-8 text, strips its accents, repairs it and measures it, with ICU. The full
 * conversions go through UTF-16 strings and back. Folding walks the bytes itself with a table
 * built from those conversions, and hands text beyond its reach back to them. needsUtf8Decoding
 * and decodeUtf8 apply the same test for ill-formed bytes, so a caller may skip the second when
 * the first says no.
 */
#include "core/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace fendix {

std::string toLowerFull(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

// An é splits into e and U+0301, and the mark is dropped; a letter without a canonical
// decomposition, such as ø, stays. If ICU cannot give its normalizer, the text is not decomposed
// and only marks that already stand apart go.
std::string stripAccents(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(s, status) : s;
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length(); ++i) {
    char16_t c = decomposed.charAt(i);
    // Single UTF-16 units are enough here: the range holds no surrogates, so the halves of a pair
    // are both copied, in order.
    if (c < 0x0300 || c > 0x036F) kept.append(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

namespace {

constexpr UChar32 kLatinEnd = 0x180;  // ASCII, Latin-1 and Latin Extended-A

// The folds of the code points below kLatinEnd, made by ICU itself so that the quick
// path and the full one agree.
const std::vector<std::string>& latinFolds() {
  // Built once, at the first call, even when several threads arrive together; later calls only
  // read it.
  static const std::vector<std::string> folds = [] {
    std::vector<std::string> t(kLatinEnd);
    for (UChar32 c = 0; c < kLatinEnd; ++c) {
      std::string one;
      icu::UnicodeString(c).toUTF8String(one);
      t[static_cast<std::size_t>(c)] = stripAccents(toLowerFull(one));
    }
    return t;
  }();
  return folds;
}

}  // namespace

std::string foldCaseAndAccents(std::string_view utf8) {
  std::string out;
  appendFoldedCaseAndAccents(out, utf8);
  return out;
}

void appendFoldedCaseAndAccents(std::string& out, std::string_view utf8) {
  const std::vector<std::string>& folds = latinFolds();
  // Remembers where this text's part begins, so that the slow way can drop a half-made fold and
  // keep what the caller already had in out.
  std::size_t start = out.size();
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    if (p[i] < 0x80) {
      char c = static_cast<char>(p[i++]);
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, length, c);
    // É is U+00C9, entry 201, which holds "e". A lone combining mark passes both tests and adds
    // nothing, as stripAccents would have it; ill-formed bytes give a negative c and take the slow
    // way.
    if (c >= 0 && c < kLatinEnd)
      out += folds[static_cast<std::size_t>(c)];
    else if (c < 0x0300 || c > 0x036F) {
      // Beyond Latin, lower-casing can depend on the neighbours (a final sigma): fold the
      // whole text the slow way.
      out.resize(start);
      out += stripAccents(toLowerFull(utf8));
      return;
    }
  }
}

std::string decodeUtf8(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
  }
  return out;
}

bool needsUtf8Decoding(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return true;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    // Sixteen ASCII bytes at a time.
    if (i + 16 <= length) {
      std::uint64_t a, b;
      std::memcpy(&a, p + i, 8);
      std::memcpy(&b, p + i + 8, 8);
      // A byte outside ASCII has its top bit set, so one test of the two halves together finds it
      // wherever it stands.
      if (((a | b) & 0x8080808080808080ULL) == 0) {
        i += 16;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) return true;
  }
  return false;
}

std::size_t utf16Length(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++n;         // a lead byte starts a code point
    // U+1F600 is F0 9F 98 80: its lead byte counts twice and the other three not at all, giving 2.
    if ((c & 0xF8) == 0xF0) ++n;         // four-byte sequences are surrogate pairs
  }
  return n;
}

}  // namespace fendix
