// JSON reading on Boost.JSON's push parser, building our ordered document model.

#include <algorithm>
#include <string>

#include "core/json_builder.h"
#include "core/unicode_text.h"

namespace fendix::json {
namespace detail {
namespace {

// The code unit of the four hex digits at `at`, or -1.
long hexUnit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long unit = 0;
  for (char c : text.substr(at, 4)) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code unit of the \u escape at `at` (a backslash), or -1.
long escapedUnit(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  return hexUnit(text, at + 2);
}

}  // namespace

ReaderText::ReaderText(std::string_view text) : original_(text) {
  std::string out;
  std::size_t copied = 0;
  bool lonesFound = false;
  // Outside strings a backslash is an error anyway, so every backslash reached here,
  // skipping the character each escape covers, starts an escape.
  for (std::size_t i = text.find('\\'); i != std::string_view::npos && i + 1 < text.size();) {
    long unit = escapedUnit(text, i);
    std::size_t next = unit < 0 ? i + 2 : i + 6;
    bool lone = isLowSurrogate(unit) || (isHighSurrogate(unit) && !isLowSurrogate(escapedUnit(text, next)));
    if (isHighSurrogate(unit) && !lone) next += 6;  // a pair: the parser reads it
    if (lone) {
      out.append(text, copied, i - copied);
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
      copied = next;
      lonesFound = true;
    }
    i = text.find('\\', next);
  }
  // Letting the three-byte forms through lets any byte through: only where the text is
  // UTF-8 otherwise, so bytes that are not stay refused.
  if (!lonesFound || needsUtf8Decoding(text)) return;
  out.append(text, copied);
  rewritten_ = std::move(out);
}

boost::json::parse_options ReaderText::options() const {
  boost::json::parse_options opts = readerOptions();
  opts.allow_invalid_utf8 = rewritten_.has_value();
  return opts;
}

}  // namespace detail

ParseError ParseError::at(std::string_view text, std::size_t offset) {
  std::string_view before = text.substr(0, std::min(offset, text.size()));
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  ParseError e("JSON invalide (ligne " + std::to_string(line) + ")");
  e.line_ = line;
  return e;
}

Value parse(std::string_view text) {
  detail::ReaderText input(text);
  boost::json::basic_parser<detail::Builder> parser(input.options());
  detail::runParser(parser, input.text());
  return std::move(parser.handler().result);
}

}  // namespace fendix::json
