#include "statement/statement_session.h"

#include <stdexcept>

#include "statement/column_mapping.h"
#include "statement/statement_text.h"

namespace fendix {

namespace {
constexpr const char* kNoStatement = "Relevé introuvable : choisissez le fichier à nouveau.";

std::string plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n > 1 ? "s" : "");
}

std::string layoutOf(const ParsedCsv& csv) {
  std::string key(1, csv.delimiter());
  for (const std::string& h : csv.headers) key.append(1, '\n').append(lowerCase(trimWhiteSpace(h)));
  return key;
}
}  // namespace

json::Value StatementSession::open(std::string bytes) {
  StatementFile file = openStatementFileInPlace(std::move(bytes));
  std::string_view title = formatTitle(file.format);
  json::Array headers;
  json::Value choices = nullptr, summary = nullptr;
  std::optional<std::string> layout;
  ColumnChoices guessed;
  if (file.csv) {
    for (const std::string& h : file.csv->headers) headers.emplace_back(h);
    guessed = choicesFromGuess(guessMapping(*file.csv));
    choices = choicesToJson(guessed);
    layout = layoutOf(*file.csv);
  } else {
    const StatementReadResult& read = file.lines;
    if (read.rows.empty())
      throw std::runtime_error("Aucune opération lisible dans ce fichier " + std::string(title) + ".");
    std::string text = "Relevé " + std::string(title) + " · " + plural(read.rows.size(), "opération") + " lue" +
                       (read.rows.size() > 1 ? "s" : "");
    if (read.ignored > 0) text += " · " + plural(read.ignored, "ignorée");
    summary = json::Object{{"lines", static_cast<double>(read.rows.size())},
                           {"ignored", static_cast<double>(read.ignored)},
                           {"text", std::move(text)}};
  }
  std::string_view format = formatName(file.format);
  file_ = std::move(file);
  layout_ = std::move(layout);
  guessed_ = guessed;
  readChoices_.reset();
  return json::Object{{"session", ++session_},
                      {"format", format},
                      {"headers", std::move(headers)},
                      {"choices", std::move(choices)},
                      {"summary", std::move(summary)}};
}

void StatementSession::requireSession(const json::Value& session) const {
  if (!file_ || !session.isNumber() || session.asNumber() != session_) throw std::runtime_error(kNoStatement);
}

bool StatementSession::fitsColumns(const ColumnChoices& c) const {
  if (!file_ || !file_->csv) return false;
  const auto columns = static_cast<int>(file_->csv->headers.size());
  for (int col : {c.date, c.label, c.amount, c.debit, c.credit})
    if (col >= columns) return false;
  return true;
}

const StatementReadResult& StatementSession::lines(const json::Value& session, const json::Value& choices) {
  requireSession(session);
  if (!file_->csv) return file_->lines;
  if (!readChoices_ || *readChoices_ != choices) {
    std::optional<ColumnMapping> mapping = mappingFromChoices(choicesFromJson(choices));
    mapped_ = mapping.has_value();
    read_ = mapping ? readStatement(*file_->csv, *mapping) : StatementReadResult{};
    readChoices_ = choices;
  }
  return read_;
}

json::Value StatementSession::readView(const json::Value& session, const json::Value& choices) {
  const StatementReadResult& read = lines(session, choices);
  if (!file_->csv) return statementReadView(0, read, true);
  return statementReadView(file_->csv->headers.size(), read, mapped_);
}

DateRange StatementSession::defaultRange(const json::Value& session, const json::Value& choices) {
  return defaultDateRange(lines(session, choices).rows);
}

}  // namespace fendix
