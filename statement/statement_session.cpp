/*
 * Holds the one statement file being worked on and answers questions about it under changing
 * column choices. open parses the bytes, prepares the starting choices and the layout key, then
 * replaces the whole state and issues a new session number. The readers go through accounts, which
 * checks the session, reads a CSV again if its columns changed, and records the chosen account in
 * chosen_. Files of other formats are fully read at opening, so for them only the account varies.
 */
#include "statement/statement_session.h"

#include <algorithm>
#include <stdexcept>

#include "statement/column_mapping.h"
#include "statement/statement_text.h"

namespace fendix {

namespace {
constexpr const char* kNoStatement = "Relevé introuvable : choisissez le fichier à nouveau.";

// Builds the delimiter followed by each trimmed, lower-cased header on its own line: headers
// "Date" and " Montant" split by ";" give ";\ndate\nmontant". Column order therefore counts.
std::string layoutOf(const ParsedCsv& csv) {
  std::string key(1, csv.delimiter());
  for (const std::string& h : csv.headers) key.append(1, '\n').append(lowerCase(trimWhiteSpace(h)));
  return key;
}

// The ids are joined in file order, so the same accounts listed in another order make another
// layout.
std::optional<std::string> layoutOf(StatementFormat format, const std::vector<StatementAccount>& accounts) {
  if (accounts.size() < 2) return std::nullopt;
  std::string key(formatName(format));
  for (const StatementAccount& a : accounts) key.append(1, '\n').append(a.id);
  return key;
}

// Strips the account before choices are compared, so that switching account does not read the CSV
// again.
ColumnChoices withoutAccount(ColumnChoices c) {
  c.account.clear();
  return c;
}

// Stands in when there is nothing to read. Its single empty account keeps index 0 valid, which
// accountIndex and lines rely on.
const std::vector<StatementAccount> kNoAccounts = {StatementAccount{}};
}  // namespace

// All that can fail in reading the file comes before the first member is assigned, so a file that
// is refused leaves the previous one and its session number in place.
json::Value StatementSession::open(std::string bytes) {
  StatementFile file = openStatementFileInPlace(std::move(bytes));
  std::string_view title = formatTitle(file.format);
  json::Array headers;
  json::Value summary = nullptr;
  std::optional<std::string> layout;
  ColumnChoices guessed;
  ColumnMapping named;
  if (file.csv) {
    for (const std::string& h : file.csv->headers) headers.emplace_back(h);
    std::optional<ColumnMapping> guess = guessMapping(*file.csv);
    guessed = choicesFromGuess(guess);
    // Kept apart from the guessed choices because ColumnChoices has no field for these two
    // columns; accounts adds them back to each mapping.
    guessAccountAndState(*file.csv, named);
    layout = layoutOf(*file.csv);
  } else {
    // The first account with lines is offered first.
    auto first = std::find_if(file.accounts.begin(), file.accounts.end(),
                              [](const StatementAccount& a) { return !a.read.rows.empty(); });
    if (first == file.accounts.end())
      throw std::runtime_error("Aucune opération lisible dans ce fichier " + std::string(title) + ".");
    const StatementReadResult& read = first->read;
    guessed.account = first->id;
    summary = json::Object{{"lines", static_cast<double>(read.rows.size())},
                           {"ignored", static_cast<double>(read.ignored)},
                           {"text", statementSummary(title, read)}};
    layout = layoutOf(file.format, file.accounts);
  }
  std::string_view format = formatName(file.format);
  file_ = std::move(file);
  layout_ = std::move(layout);
  guessed_ = guessed;
  named_ = named;
  // Forgetting the columns last read forces the first call to accounts to read the new CSV, even
  // when its choices equal those of the previous file.
  readColumns_.reset();
  read_.clear();
  chosen_ = 0;
  // The number is raised only here, once the new file is in place, which makes calls with an
  // earlier number fail in requireSession.
  return json::Object{{"session", ++session_},
                      {"format", format},
                      {"headers", std::move(headers)},
                      {"choices", file_->csv || file_->accounts.size() > 1 ? choicesToJson(guessed) : json::Value()},
                      {"summary", std::move(summary)}};
}

void StatementSession::requireSession(const json::Value& session) const {
  if (!file_ || !session.isNumber() || session.asNumber() != session_) throw std::runtime_error(kNoStatement);
}

// Returns a reference into file_ or read_, so it holds only until the next opening or the next
// reading of the CSV.
const std::vector<StatementAccount>& StatementSession::fileAccounts() const {
  if (!file_) return kNoAccounts;
  if (!file_->csv) return file_->accounts;
  return read_.empty() ? kNoAccounts : read_;
}

// The first match wins, and an unknown or empty id falls back to 0. The callers pass a list with
// at least one account.
std::size_t StatementSession::accountIndex(const std::vector<StatementAccount>& accounts, const std::string& id) const {
  for (std::size_t a = 0; a < accounts.size(); ++a)
    if (accounts[a].id == id) return a;
  return 0;
}

bool StatementSession::fitsFile(const ColumnChoices& c) const {
  if (!file_) return false;
  if (!file_->csv) {
    for (const StatementAccount& a : file_->accounts)
      if (a.id == c.account) return true;
    return false;
  }
  const auto columns = static_cast<int>(file_->csv->headers.size());
  // Unset columns are −1 and pass. With 4 headers, column 3 fits and 4 does not.
  for (int col : {c.date, c.label, c.amount, c.debit, c.credit})
    if (col >= columns) return false;
  return true;
}

// Compares mappings rather than raw choices, so a column left over from the amount form not in use
// makes no difference. Accounts are compared by position, which makes an unknown id equal to the
// first account.
bool StatementSession::readsAsGuessed(const ColumnChoices& c) const {
  if (mappingFromChoices(c) != mappingFromChoices(guessed_)) return false;
  const std::vector<StatementAccount>& accounts = fileAccounts();
  return accountIndex(accounts, c.account) == accountIndex(accounts, guessed_.account);
}

const std::vector<StatementAccount>& StatementSession::accounts(const json::Value& session,
                                                                  const json::Value& choices) {
  requireSession(session);
  ColumnChoices chosen = choicesFromJson(choices);
  if (file_->csv && (!readColumns_ || *readColumns_ != withoutAccount(chosen))) {
    std::optional<ColumnMapping> mapping = mappingFromChoices(chosen);
    mapped_ = mapping.has_value();
    if (mapping) {
      mapping->account = named_.account;
      mapping->state = named_.state;
      read_ = readStatementAccounts(*file_->csv, *mapping);
    } else {
      // With a needed column unset, one empty account replaces the lines of the former mapping, so
      // they cannot be taken for the current ones.
      read_ = {StatementAccount{}};
    }
    readColumns_ = withoutAccount(chosen);
  }
  const std::vector<StatementAccount>& all = fileAccounts();
  chosen_ = accountIndex(all, chosen.account);
  return all;
}

const StatementReadResult& StatementSession::lines(const json::Value& session, const json::Value& choices) {
  // C++17 evaluates the expression before the brackets first, so chosen_ is already the index
  // accounts has just set.
  return accounts(session, choices)[chosen_].read;
}

json::Value StatementSession::readView(const json::Value& session, const json::Value& choices) {
  const std::vector<StatementAccount>& all = accounts(session, choices);
  const StatementAccount& account = all[chosen_];
  json::Value view = file_->csv ? statementReadView(file_->csv->headers.size(), account.read, mapped_)
                                : statementReadView(0, account.read, true);
  view.set("summary", statementSummary(formatTitle(file_->format), account.read));
  view.set("accounts", accountsView(all));
  view.set("account", account.id);
  view.set("preview", previewView(account.read));
  return view;
}

DateRange StatementSession::defaultRange(const json::Value& session, const json::Value& choices) {
  return statementRange(lines(session, choices));
}

}  // namespace fendix
