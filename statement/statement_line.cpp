#include "statement/statement_line.h"

#include "statement/statement_amount.h"
#include "statement/statement_text.h"

namespace fendix {

std::string statementLineHash(std::string_view date, double montant, std::string_view libelle) {
  std::string amount = twoDecimals(montant);
  std::string label = lowerCase(libelle);
  std::string key;
  key.reserve(date.size() + amount.size() + label.size() + 2);
  key.append(date).append(1, '|').append(amount).append(1, '|').append(label);
  return key;
}

}  // namespace fendix
