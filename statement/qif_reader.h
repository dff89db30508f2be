#pragma once
// QIF statements of a bank or card account.

#include <string_view>

#include "statement/read_statement.h"

namespace fendix {

// Records end with a line "^"; in each, D is the date (day first: DD/MM/YYYY, DD/MM/YY,
// D/M'YY, two-digit years 20YY), T (or U) the amount, P the payee and M the memo, the
// label being P followed by M when M adds to it. "!Type:Bank" and "!Type:CCard" open the
// transactions; an account list ("!Account") is skipped; another account type is refused
// with a French message. A record without a readable date or a non-zero amount is only
// counted. The text is decoded as decodeStatementBytes does.
StatementReadResult readQif(std::string_view bytes);

}  // namespace fendix
