/*
 * Builds statement lines and the texts they carry: a key derived from the three fields, and a
 * label merged from a name and a memo.
 */
#include "statement/statement_line.h"

#include "statement/statement_amount.h"
#include "statement/statement_text.h"

namespace fendix {

std::string statementLineHash(std::string_view date, double montant, std::string_view libelle) {
  std::string key;
  // The 24 covers both bars and a usual amount: "|-12.50|" takes 8.
  key.reserve(date.size() + libelle.size() + 24);
  key.append(date).append(1, '|');
  appendTwoDecimals(key, montant);
  key += '|';
  appendLowerCase(key, libelle);
  return key;
}

StatementLine makeStatementLine(std::string date, double montant, std::string libelle) {
  StatementLine line;
  // The key is made before the moves below, which empty its sources.
  line.hash = statementLineHash(date, montant, libelle);
  line.date = std::move(date);
  line.montant = montant;
  line.libelle = std::move(libelle);
  return line;
}

std::string joinLabel(std::string_view name, std::string_view memo) {
  name = trimWhiteSpace(name);
  memo = trimWhiteSpace(memo);
  std::string label(name);
  // "CB Carrefour" with memo "carrefour" stays as it is.
  if (memo.empty() || lowerCase(name).find(lowerCase(memo)) != std::string::npos) return label;
  if (!label.empty()) label += ' ';
  return label.append(memo);
}

}  // namespace fendix
