#pragma once
// One operation read from a bank statement.

#include <string>

#include "core/json_value.h"

namespace fendix {

struct StatementLine {
  std::string date;     // YYYY-MM-DD
  double montant = 0;   // signed euros, never 0
  std::string libelle;  // the bank's label, trimmed
  std::string hash;     // statementLineHash of the three fields above
  friend bool operator==(const StatementLine&, const StatementLine&) = default;
};

json::Value statementLineToJson(const StatementLine& line);
// Missing or wrong-typed members read as empty (0 for the amount).
StatementLine statementLineFromJson(const json::Value& v);

}  // namespace fendix
