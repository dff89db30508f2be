#include "statement/statement_format.h"

#include <stdexcept>
#include <string>

#include "statement/statement_text.h"

namespace fendix {
namespace {

// Enough of the file to hold the markers: OFX and CAMT name themselves in their first
// lines, after an XML declaration and perhaps a few comments.
constexpr std::size_t kPrefix = 16384;

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return asciiLower(text.substr(0, prefix.size())) == prefix;
}

bool containsCaseless(std::string_view text, std::string_view lowerNeedle) {
  for (std::size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i)
    if (startsWithCaseless(text.substr(i), lowerNeedle)) return true;
  return false;
}

struct FormatNames {
  std::string_view name, title;
};

// In the order of StatementFormat.
constexpr FormatNames kNames[] = {{"csv", "CSV"}, {"ofx", "OFX"}, {"qif", "QIF"}, {"camt053", "CAMT.053"}};

}  // namespace

std::string_view formatName(StatementFormat format) { return kNames[static_cast<int>(format)].name; }
std::string_view formatTitle(StatementFormat format) { return kNames[static_cast<int>(format)].title; }

StatementFormat detectStatementFormat(std::string_view bytes) {
  // An even cut keeps UTF-16 whole; a UTF-8 character cut in two only spoils the end.
  std::string prefix = decodeStatementBytes(bytes.substr(0, kPrefix));
  std::string_view text = trimWhiteSpace(prefix);
  if (startsWithCaseless(text, "ofxheader")) return StatementFormat::kOfx;
  if (startsWithCaseless(text, "!type:") || startsWithCaseless(text, "!account") ||
      startsWithCaseless(text, "!option"))
    return StatementFormat::kQif;
  if (!text.starts_with('<')) return StatementFormat::kCsv;
  if (containsCaseless(text, "<ofx>") || containsCaseless(text, "<?ofx")) return StatementFormat::kOfx;
  if (startsWithCaseless(text, "<?xml") || startsWithCaseless(text, "<document")) {
    if (text.find("BkToCstmrStmt") != std::string_view::npos) return StatementFormat::kCamt053;
    throw std::runtime_error("Fichier XML non reconnu : seuls les relevés OFX et CAMT.053 sont lus.");
  }
  return StatementFormat::kCsv;
}

}  // namespace fendix
