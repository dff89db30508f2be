#include "statement/statement_file.h"

#include <stdexcept>

#include "statement/camt053_reader.h"
#include "statement/ofx_reader.h"
#include "statement/qif_reader.h"
#include "statement/statement_text.h"

namespace fendix {

StatementFile openStatementFile(std::string_view bytes) {
  StatementFile file;
  file.format = detectStatementFormat(bytes);
  switch (file.format) {
    case StatementFormat::kOfx:
      file.lines = readOfx(bytes);
      break;
    case StatementFormat::kQif:
      file.lines = readQif(bytes);
      break;
    case StatementFormat::kCamt053:
      file.lines = readCamt053(bytes);
      break;
    case StatementFormat::kCsv:
      file.csv = parseCsv(decodeStatementBytes(bytes));
      if (file.csv->headers.empty()) throw std::runtime_error("Fichier vide ou format non reconnu.");
      break;
  }
  return file;
}

}  // namespace fendix
