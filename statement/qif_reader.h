#pragma once
// QIF statements of a bank or card account.

#include <string_view>
#include <vector>

#include "statement/read_statement.h"

namespace fendix {

// Records end with a line "^"; in each, D is the date, T (or U) the amount, P the payee
// and M the memo, the label being P followed by M when M adds to it. "!Type:Bank" and
// "!Type:CCard" open the transactions; an account list ("!Account") is skipped; another
// account type is refused with a French message. Lines end at LF, CR LF or CR.
//
// A section that follows a "!Account" block belongs to the account the block names last
// (N its name, T its type): a file of several accounts gives one account each, in file
// order; a file naming none gives one account without a name.
//
// Dates are D/M/Y or M/D/Y, one order for the whole file: a first number above 12
// anywhere means day first, else a second number above 12 means month first, else day
// first with the note "dates lues jour/mois". A year of four digits is as written; of
// one or two digits it is 20YY after an apostrophe (D/M'YY), otherwise 19YY from 70 to
// 99 and 20YY up to 69. The first record of an account, when it books its opening balance
// (a category "[account]"), is skipped as "solde d'ouverture". A record without a
// readable date or a non-zero amount is only counted. The text is decoded as
// decodeStatementBytes does.
std::vector<StatementAccount> readQif(std::string_view bytes);

}  // namespace fendix
