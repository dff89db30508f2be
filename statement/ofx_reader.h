#pragma once
// OFX statements ("format Money"): 1.x in SGML, where leaf elements are not closed, and
// 2.x in XML.

#include <string_view>

#include "statement/read_statement.h"

namespace fendix {

// Every STMTTRN as a line: the date from the first 8 digits of DTPOSTED (YYYYMMDD), the
// amount from TRNAMT (point or comma as decimal mark), the label NAME followed by MEMO
// when MEMO adds to it. A transaction without such a date or a non-zero amount is only
// counted. A 1.x file is decoded as its CHARSET/ENCODING header says (1252 or UTF-8),
// else as decodeStatementBytes does. Fails with "Fichier OFX illisible : …".
StatementReadResult readOfx(std::string_view bytes);

}  // namespace fendix
