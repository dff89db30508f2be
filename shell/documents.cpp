/*
 * Turns a request path into one of the built-in documents plus a content type. resolveDocument
 * trims and decodes the path, then looks up a short list of candidate names, the first hit
 * winning. Decoding takes two passes, escapes to raw bytes and then UTF-8 repair, because one
 * character can be spread over several escapes. No state is kept: the document returned points
 * into the caller's table, which has to outlive it.
 */
#include "shell/documents.h"

#include <array>
#include <cstdint>
#include <optional>

namespace fendix::shell {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes percent escapes into raw bytes; "%" not followed by two hex digits stays.
std::string decodeBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4" the sign is at index 1 and 3 < 3 fails, so it
    // is copied as is. "%41" gives 4 * 16 + 1 = 65, "A", and the index skips the two digits.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}

// Keeps well-formed UTF-8 and replaces each maximal invalid subsequence with U+FFFD,
// as a WHATWG UTF-8 decoder does.
std::string repairUtf8(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<std::uint8_t>(in[i]);
    if (b < 0x80) {
      out += in[i++];
      continue;
    }
    int need = 0;
    // The range allowed for the next continuation byte. Just after E0, ED, F0 or F4 it is
    // narrower, which shuts out overlong forms, surrogates and values above U+10FFFF; the loop
    // widens it again after one byte.
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < in.size()) {
      auto c = static_cast<std::uint8_t>(in[j]);
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(in.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    // Resumes at the byte that broke the sequence, so that byte is judged afresh: E2 82 41 gives
    // one U+FFFD, then "A".
    i = j;
  }
  return out;
}

const Document* find(DocumentTable table, std::string_view name) {
  for (const Document& d : table)
    if (d.path.size() == name.size() + 1 && d.path[0] == '/' && d.path.substr(1) == name) return &d;
  return nullptr;
}

}  // namespace

std::string percentDecode(std::string_view text) { return repairUtf8(decodeBytes(text)); }

std::string_view contentTypeFor(std::string_view name) {
  std::size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      // The page also carries its typefaces and icons.
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
  }};
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "text/html";
}

ResolvedDocument resolveDocument(DocumentTable table, std::string_view requestPath) {
  std::string_view path = requestPath;
  // A single trailing slash is dropped: "/budget/" ends up as "budget", while "/" becomes empty
  // and stands for index.html.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string name = percentDecode(path);
  if (name.empty()) {
    name = "index.html";
  } else {
    name.erase(0, 1);
  }
  ResolvedDocument out;
  out.contentType = contentTypeFor(name);
  for (const std::string& candidate : {name, name + ".html", name + "/index.html", std::string("index.html")}) {
    if ((out.document = find(table, candidate))) break;
  }
  return out;
}

}  // namespace fendix::shell
