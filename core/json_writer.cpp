/*
 * Turns a document into text by appending to one string that the caller owns. The recursion over
 * values carries the nesting depth and hands numbers and strings, member names included, to their
 * own appenders. Those appenders also serve callers that write a document piece by piece, so
 * nothing here clears or finishes the buffer.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/json_value.h"

namespace fendix::json {

void appendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {  // also -0, which JavaScript prints as 0
    out += '0';
    return;
  }
  if (d < 0) {
    out += '-';
    d = -d;
  }
  // Shortest round-trip digits in scientific form ("1.2345e+02"), then laid out by
  // JavaScript's Number::toString rules.
  char sci[40];
  // Scientific form gives the digits and the exponent separately: 12.5 comes out as "1.25e+01", so
  // digits is "125", k is 3 and n becomes 2.
  char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  char digits[24];
  int k = 0;
  const char* p = sci;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[k++] = *p;
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
  int n = exponent + 1;  // where the decimal point falls after the first digit

  // Whole numbers: 2000 has the digit "2" and n = 4, so three zeros follow.
  if (k <= n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: "125" with n = 2 gives 12.5.
    out.append(digits, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits + n, static_cast<std::size_t>(k - n));
  } else if (-6 < n && n <= 0) {
    // 0.00012 has the digits "12" and n = -3, so three zeros come between the point and the
    // digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, static_cast<std::size_t>(k));
  } else {
    // 1.5e21 has n = 22 and is written "1.5e+21"; 1e-7 has n = -6 and is written "1e-7".
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out += 'e';
    out += (n - 1 >= 0) ? '+' : '-';
    char e[8];
    out.append(e, std::to_chars(e, e + sizeof e, std::abs(n - 1)).ptr);
  }
}

std::string numberText(double d) {
  std::string s;
  appendNumber(s, d);
  return s;
}

void appendQuoted(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Plain bytes stay pending from start and are copied as one run when an escape interrupts them
    // or the string ends.
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0xED) [[likely]] continue;
    if (c == 0xED) {
      // ED A0..BF xx is a lone surrogate as the reader keeps it, which JSON.stringify
      // writes as an escape; ED 80..9F xx is U+D000..U+D7FF, written as is.
      if (i + 2 >= s.size() || static_cast<unsigned char>(s[i + 1]) < 0xA0) continue;
      out.append(s, start, i - start);
      unsigned unit = 0xD000 | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
      i += 2;
      // The loop's own increment brings i to this same byte, just past the three consumed.
      start = i + 1;
      continue;
    }
    out.append(s, start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s, start);
  out += '"';
}

void appendIndent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void writeTo(std::string& out, const Value& v, int depth) {
  if (v.isNull()) {
    out += "null";
  } else if (v.isBool()) {
    out += v.asBool() ? "true" : "false";
  } else if (v.isNumber()) {
    appendNumber(out, v.asNumber());
  } else if (v.isString()) {
    appendQuoted(out, v.asString());
  } else if (v.isArray()) {
    const Array& a = v.asArray();
    if (a.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i) out += ",\n";
      // Elements sit one level deeper than their brackets. The opening bracket gets no indent
      // because it follows a member name or an indent already written.
      appendIndent(out, depth + 1);
      writeTo(out, a[i], depth + 1);
    }
    out += '\n';
    appendIndent(out, depth);
    out += ']';
  } else {
    const Object& o = v.asObject();
    if (o.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < o.size(); ++i) {
      if (i) out += ",\n";
      appendIndent(out, depth + 1);
      appendQuoted(out, o[i].first);
      out += ": ";
      writeTo(out, o[i].second, depth + 1);
    }
    out += '\n';
    appendIndent(out, depth);
    out += '}';
  }
}

std::string write(const Value& v) {
  std::string out;
  writeTo(out, v, 0);
  return out;
}

}  // namespace fendix::json
