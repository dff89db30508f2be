#include "statement/qif_reader.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "statement/statement_amount.h"
#include "statement/statement_date.h"
#include "statement/statement_text.h"

namespace fendix {
namespace {

struct QifRecord {
  std::string date, amount, otherAmount, payee, memo;
  bool any = false;
};

// Spaces dropped and the apostrophe of D/M'YY taken as a separator.
std::optional<std::string> qifDate(std::string_view text) {
  std::string cell;
  for (char c : text) {
    if (c == ' ') continue;
    cell += c == '\'' ? '/' : c;
  }
  return parseStatementDate(cell);
}

void addRecord(const QifRecord& r, StatementReadResult& result) {
  if (!r.any) return;
  auto date = qifDate(r.date);
  auto amount = parseStatementAmount(r.amount.empty() ? r.otherAmount : r.amount);
  if (!date || !amount || *amount == 0 || !std::isfinite(*amount)) {
    ++result.ignored;
    return;
  }
  result.rows.push_back(makeStatementLine(std::move(*date), *amount, joinLabel(r.payee, r.memo)));
}

}  // namespace

StatementReadResult readQif(std::string_view bytes) {
  std::string text = decodeStatementBytes(bytes);
  StatementReadResult result;
  enum class Section { kNone, kTransactions, kSkipped } section = Section::kNone;
  QifRecord record;
  std::string_view all = text;
  for (std::size_t pos = 0; pos <= all.size();) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = trimWhiteSpace(all.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (line[0] == '!') {
      std::string header = asciiLower(line);
      if (header.starts_with("!type:")) {
        std::string type(trimWhiteSpace(std::string_view(header).substr(6)));
        if (type != "bank" && type != "ccard")
          throw std::runtime_error("Fichier QIF non pris en charge : type de compte « " +
                                   std::string(trimWhiteSpace(line.substr(6))) +
                                   " » (seuls les comptes bancaires et les cartes sont lus).");
        section = Section::kTransactions;
      } else if (header.starts_with("!account")) {
        section = Section::kSkipped;
      }  // !Option and !Clear lines change nothing here
      continue;
    }
    if (section != Section::kTransactions) continue;
    std::string_view value = line.substr(1);
    switch (line[0]) {
      case '^':
        addRecord(record, result);
        record = {};
        continue;
      case 'D':
        record.date = value;
        break;
      case 'T':
        record.amount = value;
        break;
      case 'U':
        record.otherAmount = value;
        break;
      case 'P':
        record.payee = value;
        break;
      case 'M':
        record.memo = value;
        break;
      default:
        break;
    }
    record.any = true;
  }
  addRecord(record, result);  // a last record without its "^"
  return result;
}

}  // namespace fendix
