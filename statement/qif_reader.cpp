#include "statement/qif_reader.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "statement/statement_amount.h"
#include "statement/statement_date.h"
#include "statement/statement_text.h"

namespace fendix {
namespace {

struct QifRecord {
  std::string date, amount, otherAmount, payee, memo, category;
  std::size_t account = 0;  // index in the file's accounts
  bool first = false;       // the first record of its account
};

// An account a "!Account" block names (N its name, T its type).
struct QifAccount {
  std::string name, type;
};

// A QIF date's three numbers as written, before the file's order is known.
struct QifDate {
  int first = 0, second = 0, year = 0;
  bool quoted = false;  // an apostrophe before the year: D/M'YY
  std::size_t yearDigits = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Three runs of digits split by "/", ".", "-" or "'", spaces dropped: "5/ 3'24".
std::optional<QifDate> qifDate(std::string_view text) {
  std::string_view runs[3];
  std::size_t count = 0;
  QifDate date;
  for (std::size_t pos = 0; pos < text.size();) {
    char c = text[pos];
    if (c == ' ') {
      ++pos;
    } else if (isDigit(c)) {
      if (count == 3) return std::nullopt;
      std::size_t start = pos;
      while (pos < text.size() && isDigit(text[pos])) ++pos;
      runs[count++] = text.substr(start, pos - start);
    } else if (c == '/' || c == '.' || c == '-' || c == '\'') {
      if (count == 0 || (count == 2 && date.quoted)) return std::nullopt;
      date.quoted = c == '\'' && count == 2;
      ++pos;
    } else {
      return std::nullopt;
    }
  }
  if (count != 3 || runs[0].size() > 2 || runs[1].size() > 2 || runs[2].size() > 4 || runs[2].size() == 3)
    return std::nullopt;
  auto number = [](std::string_view digits) { return std::stoi(std::string(digits)); };
  date.first = number(runs[0]);
  date.second = number(runs[1]);
  date.year = number(runs[2]);
  date.yearDigits = runs[2].size();
  return date;
}

int fullYear(const QifDate& d) {
  if (d.yearDigits == 4) return d.year;
  if (d.quoted) return 2000 + d.year;
  return d.year >= 70 ? 1900 + d.year : 2000 + d.year;
}

std::optional<std::string> isoOf(const QifDate& d, bool dayFirst) {
  int day = dayFirst ? d.first : d.second, month = dayFirst ? d.second : d.first;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return isoDate(fullYear(d), month, day);
}

// Quicken books an account's starting balance as its first record, filed under the
// account itself: "[Compte courant]".
bool isOpeningBalance(const QifRecord& r) {
  std::string_view category = trimWhiteSpace(r.category);
  return category.size() >= 2 && category.front() == '[' && category.back() == ']';
}

void addRecord(const QifRecord& r, bool dayFirst, bool first, StatementReadResult& result) {
  if (first && isOpeningBalance(r)) {
    result.ignore("solde d'ouverture");
    return;
  }
  auto written = qifDate(r.date);
  auto date = written ? isoOf(*written, dayFirst) : std::nullopt;
  auto amount = parseStatementAmount(r.amount.empty() ? r.otherAmount : r.amount);
  if (!date || !amount || *amount == 0 || !std::isfinite(*amount)) {
    ++result.ignored;
    return;
  }
  result.rows.push_back(makeStatementLine(std::move(*date), *amount, joinLabel(r.payee, r.memo)));
}

// The records of the file's bank and card sections, in file order, and the accounts
// they belong to: a "!Account" block names the account the next section is about.
std::vector<QifRecord> readRecords(std::string_view all, std::vector<QifAccount>& accounts) {
  enum class Section { kNone, kTransactions, kAccounts } section = Section::kNone;
  std::vector<QifRecord> records;
  QifRecord record;
  QifAccount named;  // the last account the "!Account" block named
  bool any = false, newAccount = true;
  for (std::size_t pos = 0; pos <= all.size();) {
    std::string_view line = trimWhiteSpace(nextLine(all, pos));
    if (line.empty()) continue;
    if (line[0] == '!') {
      std::string header = asciiLower(line);
      if (header.starts_with("!type:")) {
        std::string type(trimWhiteSpace(std::string_view(header).substr(6)));
        if (type != "bank" && type != "ccard")
          throw std::runtime_error("Fichier QIF non pris en charge : type de compte « " +
                                   quoteCut(trimWhiteSpace(line.substr(6))) +
                                   " » (seuls les comptes bancaires et les cartes sont lus).");
        if (newAccount || accounts.empty()) accounts.push_back(named);
        newAccount = false;
        section = Section::kTransactions;
      } else if (header.starts_with("!account")) {
        section = Section::kAccounts;
      }  // !Option and !Clear lines change nothing here
      continue;
    }
    if (section == Section::kAccounts) {
      if (line[0] == 'N') named = {std::string(trimWhiteSpace(line.substr(1))), {}};
      if (line[0] == 'T') named.type = trimWhiteSpace(line.substr(1));
      if (line[0] == '^') newAccount = true;
      continue;
    }
    if (section != Section::kTransactions) continue;
    std::string_view value = line.substr(1);
    std::string* field = nullptr;
    switch (line[0]) {
      case '^':
        if (any) records.push_back(std::move(record));
        record = {};
        any = false;
        continue;
      case 'D': field = &record.date; break;
      case 'T': field = &record.amount; break;
      case 'U': field = &record.otherAmount; break;
      case 'P': field = &record.payee; break;
      case 'M': field = &record.memo; break;
      case 'L': field = &record.category; break;
      default: break;
    }
    if (field) *field = value;
    if (!any) {
      record.account = accounts.size() - 1;
      record.first = records.empty() || records.back().account != record.account;
    }
    any = true;
  }
  if (any) records.push_back(std::move(record));  // a last record without its "^"
  return records;
}

}  // namespace

std::vector<StatementAccount> readQif(std::string_view bytes) {
  std::string text = decodeStatementBytes(bytes);
  std::vector<QifAccount> named;
  std::vector<QifRecord> records = readRecords(text, named);

  // One order for the whole file, from all its dates.
  bool dayAbove12 = false, monthAbove12 = false;
  for (const QifRecord& r : records)
    if (auto d = qifDate(r.date)) {
      dayAbove12 = dayAbove12 || d->first > 12;
      monthAbove12 = monthAbove12 || d->second > 12;
    }
  const bool dayFirst = dayAbove12 || !monthAbove12;

  std::vector<StatementAccount> accounts;
  for (const QifAccount& a : named) accounts.push_back({a.name, a.type, {}});
  if (accounts.empty()) accounts.emplace_back();
  for (const QifRecord& r : records) addRecord(r, dayFirst, r.first, accounts[r.account].read);
  if (!dayAbove12 && !monthAbove12 && !records.empty())
    for (StatementAccount& a : accounts) a.read.notes.emplace_back("dates lues jour/mois");
  return accounts;
}

}  // namespace fendix
