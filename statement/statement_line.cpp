#include "statement/statement_line.h"

#include "statement/statement_amount.h"
#include "statement/statement_text.h"

namespace fendix {

std::string statementLineHash(std::string_view date, double montant, std::string_view libelle) {
  std::string key;
  key.reserve(date.size() + libelle.size() + 24);
  key.append(date).append(1, '|');
  appendTwoDecimals(key, montant);
  key += '|';
  appendLowerCase(key, libelle);
  return key;
}

}  // namespace fendix
