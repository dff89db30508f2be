#include "statement/statement_session.h"

#include <stdexcept>

#include "statement/column_mapping.h"
#include "statement/statement_views.h"

namespace fendix {

namespace {
constexpr const char* kNoStatement = "Relevé introuvable : choisissez le fichier à nouveau.";
}  // namespace

json::Value StatementSession::open(std::string text) {
  ParsedCsv csv = parseCsv(std::move(text));
  if (csv.headers.empty()) throw std::runtime_error("Fichier vide ou format non reconnu.");
  json::Array headers;
  for (const std::string& h : csv.headers) headers.emplace_back(h);
  json::Value choices = choicesToJson(choicesFromGuess(guessMapping(csv)));
  file_ = std::move(csv);
  readChoices_.reset();
  return json::Object{{"session", ++session_}, {"headers", std::move(headers)}, {"choices", std::move(choices)}};
}

const StatementReadResult& StatementSession::lines(const json::Value& session, const json::Value& choices) {
  if (!file_ || !session.isNumber() || session.asNumber() != session_) throw std::runtime_error(kNoStatement);
  if (!readChoices_ || *readChoices_ != choices) {
    std::optional<ColumnMapping> mapping = mappingFromChoices(choicesFromJson(choices));
    mapped_ = mapping.has_value();
    read_ = mapping ? readStatement(*file_, *mapping) : StatementReadResult{};
    readChoices_ = choices;
  }
  return read_;
}

json::Value StatementSession::readView(const json::Value& session, const json::Value& choices) {
  const StatementReadResult& read = lines(session, choices);
  return statementReadView(*file_, read, mapped_);
}

DateRange StatementSession::defaultRange(const json::Value& session, const json::Value& choices) {
  return defaultDateRange(lines(session, choices).rows);
}

}  // namespace fendix
