#include "statement/camt053_reader.h"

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

}  // namespace

StatementReadResult readCamt053(std::string_view bytes) {
  XmlDocument doc(bytes, kFormat);
  XmlElement statement = doc.root().child("BkToCstmrStmt");
  if (!statement) failUnreadable(kFormat, "élément BkToCstmrStmt absent.");
  StatementReadResult result;
  for (const XmlElement& stmt : statement.children("Stmt")) {
    for (const XmlElement& entry : stmt.children("Ntry")) {
      auto date = bookingDate(entry);
      auto amount = parseStatementAmount(entry.child("Amt").text());
      if (!date || !amount || *amount == 0 || !std::isfinite(*amount)) {
        ++result.ignored;
        continue;
      }
      bool debit = entry.child("CdtDbtInd").text() == "DBIT";
      double montant = debit ? -std::fabs(*amount) : *amount;
      result.rows.push_back(makeStatementLine(std::move(*date), montant, label(entry, debit)));
    }
  }
  return result;
}

}  // namespace fendix
