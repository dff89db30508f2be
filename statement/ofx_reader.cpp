#include "statement/ofx_reader.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "statement/statement_amount.h"
#include "statement/statement_text.h"
#include "statement/xml_document.h"

namespace fendix {
namespace {

constexpr std::string_view kFormat = "OFX";

struct OfxTransaction {
  std::string posted, amount, name, memo;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// YYYYMMDD… as YYYY-MM-DD, with the month and day checks of the CSV dates.
std::optional<std::string> ofxDate(std::string_view text) {
  if (text.size() < 8) return std::nullopt;
  for (std::size_t i = 0; i < 8; ++i)
    if (!isDigit(text[i])) return std::nullopt;
  int month = (text[4] - '0') * 10 + (text[5] - '0');
  int day = (text[6] - '0') * 10 + (text[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::string date;
  date.append(text.substr(0, 4)).append(1, '-').append(text.substr(4, 2)).append(1, '-').append(text.substr(6, 2));
  return date;
}

StatementReadResult toLines(const std::vector<OfxTransaction>& transactions) {
  StatementReadResult result;
  for (const OfxTransaction& t : transactions) {
    auto date = ofxDate(t.posted);
    auto amount = parseStatementAmount(t.amount);
    if (!date || !amount || *amount == 0 || !std::isfinite(*amount)) {
      ++result.ignored;
      continue;
    }
    result.rows.push_back(makeStatementLine(std::move(*date), *amount, joinLabel(t.name, t.memo)));
  }
  return result;
}

// The five entities SGML OFX files use; any other '&' stays as written.
std::string unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    if (text[i] == '&')
      for (auto [entity, c] : kEntities)
        if (text.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size() - 1;
          replaced = true;
          break;
        }
    if (!replaced) out += text[i];
  }
  return out;
}

void setField(OfxTransaction& t, std::string_view tag, std::string value) {
  std::string* field = tag == "DTPOSTED" ? &t.posted
                       : tag == "TRNAMT" ? &t.amount
                       : tag == "NAME"   ? &t.name
                       : tag == "MEMO"   ? &t.memo
                                         : nullptr;
  if (field && field->empty()) *field = std::move(value);
}

// The SGML body: a tag's value runs to the next '<'; aggregates close with </TAG>, leaves
// may or may not. A STMTTRN left open ends at the next one or at the end of the file.
std::vector<OfxTransaction> readSgml(std::string_view text) {
  std::size_t start = text.find('<');
  std::size_t ofx = asciiUpper(text).find("<OFX>");
  if (ofx == std::string::npos) failUnreadable(kFormat, "élément <OFX> absent.");
  std::vector<OfxTransaction> out;
  OfxTransaction current;
  bool inTransaction = false;
  for (std::size_t pos = start; pos < text.size();) {
    std::size_t close = text.find('>', pos);
    if (close == std::string_view::npos) failUnreadable(kFormat, "balise non fermée en fin de fichier.");
    std::string_view tag = trimWhiteSpace(text.substr(pos + 1, close - pos - 1));
    std::size_t next = text.find('<', close);
    if (next == std::string_view::npos) next = text.size();
    std::string_view value = trimWhiteSpace(text.substr(close + 1, next - close - 1));
    pos = next;
    if (tag.empty() || tag[0] == '!' || tag[0] == '?') continue;
    bool closing = tag[0] == '/';
    std::string name = asciiUpper(closing ? tag.substr(1) : tag);
    if (name == "STMTTRN") {
      if (inTransaction) out.push_back(std::exchange(current, {}));
      inTransaction = !closing;
    } else if (inTransaction && !closing) {
      setField(current, name, unescape(value));
    }
  }
  if (inTransaction) out.push_back(std::move(current));
  return out;
}

std::vector<OfxTransaction> readXml(std::string_view bytes) {
  XmlDocument doc(bytes, kFormat);
  XmlElement root = doc.root();
  if (asciiUpper(root.name()) != "OFX") failUnreadable(kFormat, "élément <OFX> absent.");
  std::vector<OfxTransaction> out;
  for (const XmlElement& trn : root.descendants("STMTTRN")) {
    OfxTransaction& t = out.emplace_back();
    for (std::string_view tag : {"DTPOSTED", "TRNAMT", "NAME", "MEMO"}) setField(t, tag, trn.descendant(tag).text());
  }
  return out;
}

// The 1.x header: KEY:VALUE lines before the first '<'.
std::string headerValue(std::string_view header, std::string_view key) {
  for (std::size_t pos = 0; pos < header.size();) {
    std::size_t end = header.find('\n', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = trimWhiteSpace(header.substr(pos, end - pos));
    pos = end + 1;
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && asciiUpper(trimWhiteSpace(line.substr(0, colon))) == key)
      return asciiUpper(trimWhiteSpace(line.substr(colon + 1)));
  }
  return {};
}

std::string decodeSgml(std::string_view bytes) {
  std::string_view header = bytes.substr(0, bytes.find('<'));
  std::string encoding = headerValue(header, "ENCODING");
  std::string charset = headerValue(header, "CHARSET");
  if (detectTextEncoding(bytes) == TextEncoding::kUtf16) return decodeUtf16(bytes);
  if (encoding == "UTF-8" || encoding == "UTF8") return decodeUtf8Bytes(bytes);
  if (charset == "1252" || charset == "WINDOWS-1252" || charset == "8859-1" || charset == "ISO-8859-1")
    return decodeWindows1252(bytes);
  return decodeStatementBytes(bytes);
}

}  // namespace

StatementReadResult readOfx(std::string_view bytes) {
  std::string text = decodeSgml(bytes);
  std::string_view body = trimWhiteSpace(text);
  if (body.starts_with("<?xml") || body.starts_with("<?XML")) return toLines(readXml(bytes));
  return toLines(readSgml(text));
}

}  // namespace fendix
