#pragma once
// Which kind of statement a file holds, told by its content (never its name).

#include <string_view>

namespace fendix {

// A file of a securities account (buys, sells and dividends with quantities), which no
// statement reader takes for a bank account's movements.
inline constexpr std::string_view kSecuritiesHistory =
    "Ce fichier ressemble à un historique de titres, pas à un relevé de compte.";
// A file in which no line holds both a date and an amount (a PDF, a note, a JSON file).
inline constexpr std::string_view kNotAStatement =
    "Ce fichier n'est pas un relevé bancaire lisible : exportez un CSV, OFX, QIF ou CAMT.053 depuis l'espace "
    "client de votre banque.";

enum class StatementFormat { kCsv, kOfx, kQif, kCamt053 };

// "csv", "ofx", "qif", "camt053".
std::string_view formatName(StatementFormat format);
// "CSV", "OFX", "QIF", "CAMT.053": the name the user reads.
std::string_view formatTitle(StatementFormat format);

// OFX by its header or a leading <OFX> element, CAMT.053 by its BkToCstmrStmt element, QIF by
// its "!Type:", "!Account" or "!Option" first line; anything else is CSV. An XML file that
// is neither OFX nor CAMT.053 is refused with a French message.
StatementFormat detectStatementFormat(std::string_view bytes);

}  // namespace fendix
