/*
 * Detects the format of a statement's bytes first, since it picks the path. CSV bytes are decoded,
 * parsed into a table, then tested for a header, a securities header and operations, each failure
 * throwing its own message; other formats go to their reader, which fills the accounts.
 */
#include "statement/statement_file.h"

#include <stdexcept>

#include "statement/camt053_reader.h"
#include "statement/csv_shapes.h"
#include "statement/ofx_reader.h"
#include "statement/qif_reader.h"
#include "statement/statement_text.h"
#include "statement/text_encoding.h"

namespace fendix {

namespace {

constexpr const char* kNoTable = "Fichier vide ou format non reconnu.";

// The accounts of a file whose format gives its lines by itself (any but CSV).
std::vector<StatementAccount> readAccounts(StatementFormat format, std::string_view bytes) {
  switch (format) {
    case StatementFormat::kOfx:
      return readOfx(bytes);
    case StatementFormat::kQif:
      return readQif(bytes);
    case StatementFormat::kCamt053:
      return readCamt053(bytes);
    case StatementFormat::kCsv:
      // Both callers turn CSV aside beforehand, so neither gets the empty list below.
      break;
  }
  return {};
}

}  // namespace

ParsedCsv parseCsvBytes(std::string bytes) {
  DecodedText decoded = decodeStatementText(std::move(bytes));
  return parseCsv(std::move(decoded.text), decoded.start);
}

StatementFile openStatementFileInPlace(std::string bytes) {
  StatementFile file;
  file.format = detectStatementFormat(bytes);
  if (file.format != StatementFormat::kCsv) {
    file.accounts = readAccounts(file.format, bytes);
    return file;
  }
  file.csv = parseCsvBytes(std::move(bytes));
  if (file.csv->headers.empty()) throw std::runtime_error(kNoTable);
  // Comes before the operations test so that a securities history gets its own message even if it
  // would fail both.
  if (isSecuritiesHeader(file.csv->headers)) throw std::runtime_error(std::string(kSecuritiesHistory));
  if (!holdsOperations(*file.csv)) throw std::runtime_error(std::string(kNotAStatement));
  return file;
}

StatementFile openStatementFile(std::string_view bytes) {
  StatementFormat format = detectStatementFormat(bytes);
  // Only CSV needs a string it can give away, hence the copy; the other readers work from the
  // view.
  if (format == StatementFormat::kCsv) return openStatementFileInPlace(std::string(bytes));
  StatementFile file;
  file.format = format;
  file.accounts = readAccounts(format, bytes);
  return file;
}

}  // namespace fendix
