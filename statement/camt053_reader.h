#pragma once
// CAMT.053 statements (ISO 20022 bank-to-customer statements, XML).

#include <string_view>
#include <vector>

#include "statement/read_statement.h"

namespace fendix {

// One account for each account the Stmt elements name (Acct/Id: its IBAN or other id,
// Acct/Tp the type), in file order, with the period the statements state (FrToDt);
// statements of one account join, and a
// statement naming no account goes with the one before it. Every Ntry of every Stmt as a line: the date from BookgDt/Dt (or the date of
// BookgDt/DtTm), the amount from Amt, negative when CdtDbtInd is "DBIT", and the label
// from the entry's Ustrd texts joined with a space, else AddtlNtryInf, else the name of
// the other party (the creditor of a debit, the debtor of a credit). An entry without a
// readable date or a non-zero amount is only counted. Fails with
// "Fichier CAMT.053 illisible : …".
std::vector<StatementAccount> readCamt053(std::string_view bytes);

}  // namespace fendix
