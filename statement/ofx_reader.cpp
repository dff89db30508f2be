/*
 * Reads OFX bank files, both the 1.x SGML form and the 2.x XML form, into accounts with statement
 * lines. readOfx decodes the bytes, picks readXml or readSgml from how the text begins, and falls
 * back to readSgml when the XML is malformed. Both readers fill the same OfxStatement and
 * OfxTransaction records with raw text. toAccounts then parses dates and amounts in one place, so
 * the two forms follow the same rules. A file holding only a securities history ends in an
 * exception.
 */
#include "statement/ofx_reader.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "statement/statement_amount.h"
#include "statement/statement_format.h"
#include "statement/statement_text.h"
#include "statement/xml_document.h"

namespace fendix {
namespace {

constexpr std::string_view kFormat = "OFX";

// Field values as text from the file; an empty string means the field was not found. Nothing is
// validated before toAccount.
struct OfxTransaction {
  std::string posted, user, amount, name, memo;
};

struct OfxStatement {
  std::string id, type, start, end;
  std::vector<OfxTransaction> transactions;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// YYYYMMDD… as YYYY-MM-DD, with the month and day checks of the CSV dates.
std::optional<std::string> ofxDate(std::string_view text) {
  // Only the first eight characters count, so a time after them is dropped: "20240315120000" gives
  // "2024-03-15".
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

StatementAccount toAccount(const OfxStatement& statement) {
  StatementAccount account{statement.id, statement.type, {}};
  StatementReadResult& result = account.read;
  for (const OfxTransaction& t : statement.transactions) {
    // DTUSER stands in only for an empty DTPOSTED; a DTPOSTED that is present but unreadable gets
    // the transaction ignored.
    auto date = ofxDate(t.posted.empty() ? t.user : t.posted);
    auto amount = parseStatementAmount(t.amount);
    // A transaction without a usable date, or whose amount is unreadable, zero or not finite,
    // gives no line but is counted in `ignored`.
    if (!date || !amount || *amount == 0 || !std::isfinite(*amount)) {
      ++result.ignored;
      continue;
    }
    result.rows.push_back(makeStatementLine(std::move(*date), *amount, joinLabel(t.name, t.memo)));
  }
  auto start = ofxDate(statement.start), end = ofxDate(statement.end);
  // YYYY-MM-DD texts compare in date order, so <= on strings is enough. The period stays unset
  // when a bound is unreadable or they are reversed.
  if (start && end && *start <= *end) result.period = {*start, *end};
  return account;
}

std::vector<StatementAccount> toAccounts(const std::vector<OfxStatement>& statements) {
  std::vector<StatementAccount> out;
  out.reserve(statements.size());
  for (const OfxStatement& s : statements) out.push_back(toAccount(s));
  // The result holds at least one account, blank if need be, so callers can count on a first
  // element.
  if (out.empty()) out.emplace_back();
  return out;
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
          // Skips the entity so its result is not read again: "&amp;lt;" becomes "&lt;", not "<".
          i += entity.size() - 1;
          replaced = true;
          break;
        }
    if (!replaced) out += text[i];
  }
  return out;
}

// The first non-empty value of a tag is kept and later ones are dropped; tags not listed here are
// ignored. Tags are compared in upper case.
void setField(OfxTransaction& t, std::string_view tag, std::string value) {
  std::string* field = tag == "DTPOSTED" ? &t.posted
                       : tag == "DTUSER" ? &t.user
                       : tag == "TRNAMT" ? &t.amount
                       : tag == "NAME"   ? &t.name
                       : tag == "MEMO"   ? &t.memo
                                         : nullptr;
  if (field && field->empty()) *field = std::move(value);
}

// The fields of a statement outside its transactions.
void setStatementField(OfxStatement& s, std::string_view tag, std::string value) {
  std::string* field = tag == "ACCTID" ? &s.id : tag == "ACCTTYPE" ? &s.type : tag == "DTSTART" ? &s.start
                       : tag == "DTEND" ? &s.end : nullptr;
  if (field && field->empty()) *field = std::move(value);
}

bool opensStatement(std::string_view name) { return name == "STMTRS" || name == "CCSTMTRS"; }

constexpr std::string_view kTransactionTags[] = {"DTPOSTED", "DTUSER", "TRNAMT", "NAME", "MEMO"};
constexpr std::string_view kStatementTags[] = {"ACCTID", "ACCTTYPE", "DTSTART", "DTEND"};

// The SGML body: a tag's value runs to the next '<'; aggregates close with </TAG>, leaves
// may or may not. A STMTTRN left open ends at the next one or at the end of the file.
std::vector<OfxStatement> readSgml(std::string_view text, bool& securitiesOnly) {
  std::size_t start = text.find('<');
  std::size_t ofx = asciiUpper(text).find("<OFX>");
  if (ofx == std::string::npos) failUnreadable(kFormat, "élément <OFX> absent.");
  std::vector<OfxStatement> out;
  // Creates a statement on demand, for files whose transactions or account fields come before any
  // statement tag.
  auto current = [&]() -> OfxStatement& {
    if (out.empty()) out.emplace_back();
    return out.back();
  };
  OfxTransaction transaction;
  bool inTransaction = false, bank = false, securities = false;
  // At each turn `pos` is at a '<' or at the end of the text, as `next` is one or the other.
  for (std::size_t pos = start; pos < text.size();) {
    std::size_t close = text.find('>', pos);
    if (close == std::string_view::npos) failUnreadable(kFormat, "balise non fermée en fin de fichier.");
    std::string_view tag = trimWhiteSpace(text.substr(pos + 1, close - pos - 1));
    std::size_t next = text.find('<', close);
    if (next == std::string_view::npos) next = text.size();
    std::string_view value = trimWhiteSpace(text.substr(close + 1, next - close - 1));
    pos = next;
    // Skips empty tags, comments, declarations and processing instructions, along with the text
    // after them.
    if (tag.empty() || tag[0] == '!' || tag[0] == '?') continue;
    bool closing = tag[0] == '/';
    std::string name = asciiUpper(closing ? tag.substr(1) : tag);
    if (name == "STMTTRN") {
      // Runs for an opening and a closing tag alike: </STMTTRN> stores the open transaction, and a
      // new <STMTTRN> stores one that was left open. The exchange empties `transaction`, which
      // setField needs because it fills only empty fields.
      if (inTransaction) current().transactions.push_back(std::exchange(transaction, {}));
      inTransaction = !closing;
    } else if (closing) {
      continue;
    } else if (opensStatement(name)) {
      // An open transaction belongs to the statement before this tag, so it is stored before the
      // new one is added.
      if (inTransaction) current().transactions.push_back(std::exchange(transaction, {}));
      inTransaction = false;
      bank = true;
      // The card type is set at once, and setStatementField will not overwrite it. A bank
      // statement starts with an empty type for ACCTTYPE to fill.
      out.emplace_back().type = name == "CCSTMTRS" ? "CREDITCARD" : "";
    } else if (name == "INVSTMTRS") {
      securities = true;
    } else if (inTransaction) {
      // Inside a transaction no tag reaches the statement, so an ACCTID found there does not
      // become the statement's own.
      setField(transaction, name, unescape(value));
    } else if (std::find(std::begin(kStatementTags), std::end(kStatementTags), name) != std::end(kStatementTags)) {
      setStatementField(current(), name, unescape(value));
    }
  }
  if (inTransaction) current().transactions.push_back(std::move(transaction));
  // Bank statements win: a file with both kinds is read for its bank part.
  securitiesOnly = securities && !bank;
  return out;
}

// Takes the bytes as they are in the file, not the decoded text. `securitiesOnly` is written only
// when no statement is found, so the caller must start it at false.
std::vector<OfxStatement> readXml(std::string_view bytes, bool& securitiesOnly) {
  XmlDocument doc(bytes, kFormat);
  XmlElement root = doc.root();
  if (asciiUpper(root.name()) != "OFX") failUnreadable(kFormat, "élément <OFX> absent.");
  std::vector<OfxStatement> out;
  auto readTransactions = [](const XmlElement& parent, OfxStatement& s) {
    for (const XmlElement& trn : parent.descendants("STMTTRN")) {
      OfxTransaction& t = s.transactions.emplace_back();
      for (std::string_view tag : kTransactionTags) setField(t, tag, trn.descendant(tag).text());
    }
  };
  std::vector<XmlElement> statements = root.descendants("STMTRS");
  // Cards are appended after the bank statements, so an index from `banks` on means a card: with 2
  // bank statements and 1 card, index 2 is the card.
  const std::size_t banks = statements.size();
  for (const XmlElement& card : root.descendants("CCSTMTRS")) statements.push_back(card);
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const XmlElement& stmt = statements[i];
    OfxStatement& s = out.emplace_back();
    if (i >= banks) s.type = "CREDITCARD";
    for (std::string_view tag : kStatementTags) setStatementField(s, tag, stmt.descendant(tag).text());
    readTransactions(stmt, s);
  }
  // Without a statement element, the transactions found anywhere under the root go into one
  // statement with no account fields.
  if (statements.empty()) {
    securitiesOnly = static_cast<bool>(root.descendant("INVSTMTRS"));
    OfxStatement& s = out.emplace_back();
    readTransactions(root, s);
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
    // The name is upper-cased before the comparison, so `key` must be given in upper case:
    // "Charset: 1252" answers to "CHARSET" with "1252". The value comes back in upper case too.
    if (colon != std::string_view::npos && asciiUpper(trimWhiteSpace(line.substr(0, colon))) == key)
      return asciiUpper(trimWhiteSpace(line.substr(colon + 1)));
  }
  return {};
}

std::string decodeSgml(std::string_view bytes) {
  std::string_view header = bytes.substr(0, bytes.find('<'));
  std::string encoding = headerValue(header, "ENCODING");
  std::string charset = headerValue(header, "CHARSET");
  // UTF-16 is tested before the declared names, because a header in two-byte units cannot be
  // matched as plain bytes. Next come a declared UTF-8 and then the charset; with neither
  // recognized, decodeStatementBytes decides.
  if (detectTextEncoding(bytes) == TextEncoding::kUtf16) return decodeUtf16(bytes);
  if (encoding == "UTF-8" || encoding == "UTF8") return decodeUtf8Bytes(bytes);
  // ISO-8859-1 is decoded as Windows-1252, which has the same printable characters and adds others
  // in 0x80 to 0x9F.
  if (charset == "1252" || charset == "WINDOWS-1252" || charset == "8859-1" || charset == "ISO-8859-1")
    return decodeWindows1252(bytes);
  return decodeStatementBytes(bytes);
}

}  // namespace

std::vector<StatementAccount> readOfx(std::string_view bytes) {
  std::string text = decodeSgml(bytes);
  std::string_view body = trimWhiteSpace(text);
  bool securities = false;  // a securities account's history and no bank statement
  std::vector<OfxStatement> statements;
  if (body.starts_with("<?xml") || body.starts_with("<?XML")) {
    try {
      statements = readXml(bytes, securities);
    } catch (const MalformedXml&) {
      // Banks write OFX 2 files that only look like XML: read them as 1.x, which needs
      // no well-formed nesting, but never with a DOCTYPE in them.
      if (asciiUpper(body).find("<!DOCTYPE") != std::string::npos)
        failUnreadable(kFormat, "déclaration DOCTYPE non acceptée.");
      // readSgml starts over from the decoded text and sets `securities` itself, so nothing from
      // the failed XML reading remains.
      statements = readSgml(text, securities);
    }
  } else {
    statements = readSgml(text, securities);
  }
  // Checked before toAccounts, which would otherwise return a blank account for a file without
  // bank statements.
  if (securities) throw std::runtime_error(std::string(kSecuritiesHistory));
  return toAccounts(statements);
}

}  // namespace fendix
