#pragma once
// A bank's statement file, whatever its format: a CSV table whose lines wait for a column
// mapping, or the lines an OFX, QIF or CAMT.053 file gives by itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statement/csv_table.h"
#include "statement/read_statement.h"
#include "statement/statement_format.h"

namespace fendix {

struct StatementFile {
  StatementFormat format = StatementFormat::kCsv;
  std::optional<ParsedCsv> csv;             // CSV only
  std::vector<StatementAccount> accounts;  // OFX, QIF and CAMT.053: at least one, in file order
};

// Reads the file's bytes in the format their content shows. Fails with a French message:
// "Fichier vide ou format non reconnu." for a CSV without a header, kNotAStatement for a
// CSV in which no line holds a date and an amount, kSecuritiesHistory for a securities
// account's history, "Fichier OFX illisible : …" and the like for a malformed file of
// another format.
StatementFile openStatementFile(std::string_view bytes);
// The same, taking the bytes over: a CSV file in UTF-8 becomes its table's text without
// a copy, which for a large statement saves a pass over fresh memory.
StatementFile openStatementFileInPlace(std::string bytes);

// A CSV file's bytes as its table, decoded as decodeStatementBytes does; UTF-8 is read in
// place.
ParsedCsv parseCsvBytes(std::string bytes);

}  // namespace fendix
