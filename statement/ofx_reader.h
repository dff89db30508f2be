#pragma once
// OFX statements ("format Money"): 1.x in SGML, where leaf elements are not closed, and
// 2.x in XML.

#include <string_view>
#include <vector>

#include "statement/read_statement.h"

namespace fendix {

// One account for each bank or card statement (STMTRS, CCSTMTRS), in file order, with
// its ACCTID, its ACCTTYPE ("CREDITCARD" for a card) and the period its transaction
// list states (DTSTART, DTEND); transactions outside any statement make one account of
// their own. Every STMTTRN is a line: the date from the first 8 digits of DTPOSTED
// (YYYYMMDD), or of DTUSER when DTPOSTED is missing, the amount from TRNAMT (point or
// comma as decimal mark), the label NAME followed by MEMO when MEMO adds to it. A
// transaction without such a date or a non-zero amount is only counted.
//
// A 1.x file is decoded as its CHARSET/ENCODING header says (1252 or UTF-8), else as
// decodeStatementBytes does. A 2.x file that is not well-formed XML is read the 1.x way;
// a DOCTYPE is refused in both. Fails with "Fichier OFX illisible : …". A history of a
// securities account (INVSTMTRS without any bank statement) is refused as not being a
// bank statement.
std::vector<StatementAccount> readOfx(std::string_view bytes);

}  // namespace fendix
