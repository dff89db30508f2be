#pragma once
// Which kind of statement a file holds, told by its content (never its name).

#include <string_view>

namespace fendix {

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
