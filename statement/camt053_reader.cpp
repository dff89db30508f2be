/*
 * Turns a CAMT.053 document into accounts, each with its statement lines, a count of ignored
 * entries and a period. The reader walks the statements in file order, finds or creates the
 * account of each, widens that account's period and appends its entries. A period survives only if
 * all the statements joined into the account give one, so that is settled after the loop. A
 * missing root child fails the whole read, whereas an unusable entry is just counted.
 */
#include "statement/camt053_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "statement/statement_amount.h"
#include "statement/statement_date.h"
#include "statement/xml_document.h"

namespace fendix {
namespace {

constexpr std::string_view kFormat = "CAMT.053";

std::optional<std::string> bookingDate(const XmlElement& entry) {
  XmlElement booked = entry.child("BookgDt");
  XmlElement date = booked.child("Dt");
  std::string text = date ? date.text() : booked.child("DtTm").text();
  // A date may carry a time zone (2024-03-05+01:00): its first ten characters are the day.
  return parseStatementDate(std::string_view(text).substr(0, 10));
}

std::string label(const XmlElement& entry, bool debit) {
  std::string joined;
  // Descendants are searched at any depth, so an entry holding several transactions gets all their
  // texts in one label. Empty texts are skipped so that they leave no double spaces.
  for (const XmlElement& u : entry.descendants("Ustrd")) {
    std::string text = u.text();
    if (text.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  if (!joined.empty()) return joined;
  std::string info = entry.child("AddtlNtryInf").text();
  if (!info.empty()) return info;
  for (const XmlElement& parties : entry.descendants("RltdPties")) {
    std::string name = parties.child(debit ? "Cdtr" : "Dbtr").descendant("Nm").text();
    if (!name.empty()) return name;
  }
  return {};
}

// The account a statement is about: its IBAN, else its other identification.
std::string accountId(const XmlElement& stmt) {
  XmlElement id = stmt.child("Acct").child("Id");
  std::string iban = id.child("IBAN").text();
  return iban.empty() ? id.child("Othr").child("Id").text() : iban;
}

std::string accountType(const XmlElement& stmt) {
  XmlElement type = stmt.child("Acct").child("Tp");
  std::string code = type.child("Cd").text();
  return code.empty() ? type.child("Prtry").text() : code;
}

// The statement's own period, from its FrToDt (dates or date-times), or none.
DateRange statedPeriod(const XmlElement& stmt) {
  XmlElement period = stmt.child("FrToDt");
  auto day = [&](std::string_view name) {
    std::string text = period.child(name).text();
    return parseStatementDate(std::string_view(text).substr(0, std::min<std::size_t>(text.size(), 10)));
  };
  auto from = day("FrDtTm"), to = day("ToDtTm");
  if (!from || !to || *from > *to) return {};
  return {*from, *to};
}

// Grows the range to cover both, including any gap between them: 2024-01-01 to 2024-01-31 widened
// by 2024-03-01 to 2024-03-31 gives 2024-01-01 to 2024-03-31. An empty range to add changes
// nothing, and an empty starting range takes the added one.
void widen(DateRange& range, const DateRange& more) {
  if (more.from.empty()) return;
  if (range.from.empty() || more.from < range.from) range.from = more.from;
  if (range.to.empty() || more.to > range.to) range.to = more.to;
}

void readEntries(const XmlElement& stmt, StatementReadResult& result) {
  for (const XmlElement& entry : stmt.children("Ntry")) {
    auto date = bookingDate(entry);
    auto amount = parseStatementAmount(entry.child("Amt").text());
    if (!date || !amount || *amount == 0 || !std::isfinite(*amount)) {
      ++result.ignored;
      continue;
    }
    bool debit = entry.child("CdtDbtInd").text() == "DBIT";
    // Taking the absolute value first keeps a debit negative even if its amount already carries a
    // minus sign: both 12.50 and -12.50 become -12.50.
    double montant = debit ? -std::fabs(*amount) : *amount;
    result.rows.push_back(makeStatementLine(std::move(*date), montant, label(entry, debit)));
  }
}

}  // namespace

std::vector<StatementAccount> readCamt053(std::string_view bytes) {
  XmlDocument doc(bytes, kFormat);
  XmlElement statement = doc.root().child("BkToCstmrStmt");
  if (!statement) failUnreadable(kFormat, "élément BkToCstmrStmt absent.");
  std::vector<StatementAccount> accounts;
  // Runs parallel to accounts, index for index, so both must grow together.
  std::vector<bool> stated;  // a period only when every statement of the account states one
  for (const XmlElement& stmt : statement.children("Stmt")) {
    std::string id = accountId(stmt);
    std::size_t a = 0;
    while (a < accounts.size() && accounts[a].id != id) ++a;
    if (id.empty() && !accounts.empty()) a = accounts.size() - 1;  // a statement naming no account goes on the last
    // The search ran off the end, so this id is new. A first statement without an id also lands
    // here and opens an account whose id is empty.
    if (a == accounts.size()) {
      accounts.push_back({id, accountType(stmt), {}});
      stated.push_back(true);
    }
    DateRange period = statedPeriod(stmt);
    // One statement without a usable period is enough to drop the account's period, since the
    // remaining dates would not cover all its lines.
    if (period.from.empty()) stated[a] = false;
    widen(accounts[a].read.period, period);
    readEntries(stmt, accounts[a].read);
  }
  for (std::size_t a = 0; a < accounts.size(); ++a)
    if (!stated[a]) accounts[a].read.period = {};
  // A document without any statement still yields one empty account, so the result is never empty.
  if (accounts.empty()) accounts.emplace_back();
  return accounts;
}

}  // namespace fendix
