#pragma once
// One operation read from a bank statement.

#include <string>
#include <string_view>

#include "core/json_value.h"

namespace fendix {

struct StatementLine {
  std::string date;     // YYYY-MM-DD
  double montant = 0;   // signed euros, never 0
  std::string libelle;  // the bank's label, trimmed
  std::string hash;     // statementLineHash of the three fields above
  friend bool operator==(const StatementLine&, const StatementLine&) = default;
};

// The line's key: date, amount with two decimals and lower-cased label joined by "|",
// as in "2024-03-05|-12.50|cb carrefour". A plain text, not a digest.
std::string statementLineHash(std::string_view date, double montant, std::string_view libelle);

// A line of the three fields with its key, as every statement format makes them.
StatementLine makeStatementLine(std::string date, double montant, std::string libelle);

// The label of a file that gives a name and a memo: both trimmed, the memo after a space
// unless it is empty or the name already holds it (ignoring case).
std::string joinLabel(std::string_view name, std::string_view memo);

json::Value statementLineToJson(const StatementLine& line);
// Missing or wrong-typed members read as empty (0 for the amount).
StatementLine statementLineFromJson(const json::Value& v);

}  // namespace fendix
