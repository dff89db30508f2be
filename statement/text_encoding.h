#pragma once
// A statement file's bytes as UTF-8 text. Banks export in UTF-8 (with or without a
// byte-order mark), in UTF-16 behind its mark, or in Windows-1252; the bytes say which.

#include <cstddef>
#include <string>
#include <string_view>

namespace fendix {

enum class TextEncoding { kUtf8, kUtf16, kWindows1252 };

// Which decoding decodeStatementBytes picks: UTF-16 behind a UTF-16 byte-order mark,
// UTF-8 behind a UTF-8 mark or for valid UTF-8, Windows-1252 for anything else.
TextEncoding detectTextEncoding(std::string_view bytes);

// The bytes decoded as detectTextEncoding says, a leading byte-order mark dropped.
// Valid UTF-8 is only checked, not rebuilt.
std::string decodeStatementBytes(std::string_view bytes);

// The same text, taking the bytes over: valid UTF-8 stays in their buffer, uncopied,
// with a leading byte-order mark left in place and `start` past it. Other bytes are
// decoded into a new buffer (start 0).
struct DecodedText {
  std::string text;
  std::size_t start = 0;
};
DecodedText decodeStatementText(std::string bytes);

// UTF-8 with the byte-order mark dropped and invalid sequences as U+FFFD; valid text
// is only checked, not rebuilt.
std::string decodeUtf8Bytes(std::string_view bytes);
// Every byte as its Windows-1252 character; the five bytes that encoding leaves
// undefined stand for the control characters of the same number, as browsers read them.
std::string decodeWindows1252(std::string_view bytes);
// UTF-16 behind its byte-order mark (little- or big-endian as the mark says); lone
// surrogates and an odd last byte become U+FFFD.
std::string decodeUtf16(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

}  // namespace fendix
