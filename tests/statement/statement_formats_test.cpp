// OFX, QIF and CAMT.053 files: found by their content, read into the same lines as a CSV.

#include <gtest/gtest.h>

#include <stdexcept>

#include "cli/ledger_source.h"
#include "statement/statement_file.h"

namespace fendix {
namespace {

using Lines = std::vector<StatementLine>;

// Takes a bare file name, since the statements folder is added here. The bytes are handed over as
// they are on disk, so each test also goes through the choice of text encoding.
std::string fixture(const std::string& name) {
  return cli::readFileBytes(std::string(FENDIX_TEST_DATA_DIR) + "/statements/" + name);
}

// Expected rows go through makeStatementLine, so a table gives just the date, the signed amount
// and the label, and whole lines can still be compared.
StatementLine line(std::string date, double montant, std::string libelle) {
  return makeStatementLine(std::move(date), montant, std::move(libelle));
}

// The name serves to load the fixture and to label a failure. Detection gets the bytes alone, so
// an extension cannot influence it.
TEST(StatementFormat, FoundByContentNotByName) {
  const std::pair<const char*, StatementFormat> cases[] = {
      {"ofx1-cp1252.ofx", StatementFormat::kOfx}, {"ofx2.ofx", StatementFormat::kOfx},
      {"bank.qif", StatementFormat::kQif},        {"camt053.xml", StatementFormat::kCamt053},
      {"latin1.csv", StatementFormat::kCsv},      {"utf16le.csv", StatementFormat::kCsv},
  };
  for (auto [name, format] : cases) EXPECT_EQ(detectStatementFormat(fixture(name)), format) << name;
  EXPECT_EQ(detectStatementFormat("\n  <OFX>\n<STMTTRN>"), StatementFormat::kOfx);  // 1.x without its header
  // Lower case and a type other than Bank must still count as a QIF header.
  EXPECT_EQ(detectStatementFormat("!type:ccard\n"), StatementFormat::kQif);
  // Here the tag sits in a cell of the second row. A plain search for "<OFX>" anywhere in the
  // bytes would take this CSV for an OFX file.
  EXPECT_EQ(detectStatementFormat("Date;Libellé;Montant\n05/03/2024;<OFX>;1\n"), StatementFormat::kCsv);
}

// Each format's fixture holds the same three operations of a French account, then a day
// past its month's end (read as written, never matched later) and one unreadable entry.
TEST(StatementFormat, EachFormatReadsDatesSignsAndAccents) {
  // The expected rows are in file order, over all the accounts of the file.
  struct Case {
    const char* file;
    Lines lines;
  };
  // The tables differ where the fixtures do: the QIF debit is -1082.1 where the others have -82.1.
  // A date such as 2024-02-30 must come out as that text, not rolled over to 1 March.
  const Case cases[] = {
      {"ofx1-cp1252.ofx",
       {line("2024-03-05", -3.5, "CB CAFÉ DE LA GARE 04/03 PARIS"), line("2024-03-06", -82.1, "PRLV EDF"),
        line("2024-03-07", 1200, "VIR REÇU DUPRÉ & FILS"), line("2024-02-30", -5, "DATE IMPOSSIBLE")}},
      {"ofx2.ofx",
       {line("2024-03-05", -3.5, "CB CAFÉ DE LA GARE 04/03 PARIS"), line("2024-03-06", -82.1, "PRLV EDF"),
        line("2024-03-07", 1200, "VIR REÇU DUPRÉ & FILS")}},
      {"bank.qif",
       {line("2024-03-05", -3.5, "CB CAFÉ DE LA GARE 04/03 PARIS"), line("2024-03-06", -1082.1, "PRLV EDF"),
        line("2024-03-07", 1200, "VIR REÇU DUPRÉ"), line("2024-04-31", -5, "DATE IMPOSSIBLE")}},
      {"camt053.xml",
       {line("2024-03-05", -3.5, "CB CAFÉ DE LA GARE"), line("2024-03-06", -82.1, "PRLV EDF FACTURE N°123"),
        line("2024-03-07", 1200, "DUPRÉ & FILS"), line("2024-02-30", -5, "DATE IMPOSSIBLE")}},
  };
  for (const Case& c : cases) {
    StatementFile f = openStatementFile(fixture(c.file));
    EXPECT_FALSE(f.csv) << c.file;
    // ASSERT leaves the whole test, so the formats after this one are not checked when no account
    // was read.
    ASSERT_FALSE(f.accounts.empty()) << c.file;
    // Rows and ignored counts are gathered over all accounts, so the check does not depend on how
    // a file divides its operations between them.
    Lines all;
    std::size_t ignored = 0;
    for (const StatementAccount& a : f.accounts) {
      for (const StatementLine& l : a.read.rows) all.push_back(l);
      ignored += a.read.ignored;
    }
    EXPECT_EQ(all, c.lines) << c.file;
    // The unreadable entry has to be counted, not silently dropped.
    EXPECT_EQ(ignored, 1u) << c.file;
  }
}

TEST(StatementFormat, OfxHeaderChoosesTheDecodingOfSgmlFiles) {
  // Builds the smallest file with one operation. The inner tags are left unclosed, as OFX 1.x
  // allows, and the name goes in as raw bytes.
  auto sgml = [](std::string header, std::string name) {
    return header + "\n<OFX><STMTTRN><DTPOSTED>20240305<TRNAMT>-1<NAME>" + name + "</STMTTRN></OFX>";
  };
  // The at() calls throw when there is no account or no row, so a failed read ends the test with
  // an exception instead of undefined behaviour.
  auto label = [](const std::string& bytes) { return openStatementFile(bytes).accounts.at(0).read.rows.at(0).libelle; };
  // C3 89 is "É" in UTF-8, and ENCODING settles it although CHARSET says NONE.
  EXPECT_EQ(label(sgml("OFXHEADER:100\nENCODING:UTF-8\nCHARSET:NONE", "CAF\xC3\x89")), "CAFÉ");
  EXPECT_EQ(label(sgml("OFXHEADER:100\nENCODING:UTF-8", "CAF\xC9")), "CAF\uFFFD");  // said UTF-8: damage
  // CHARSET:1252 wins even over bytes that would pass for UTF-8.
  EXPECT_EQ(label(sgml("OFXHEADER:100\nENCODING:USASCII\nCHARSET:1252", "CAF\xC3\x89")), "CAFÃ‰");
  // With no character set named, a lone C9 is not valid UTF-8 and is read as a single-byte "É".
  EXPECT_EQ(label(sgml("OFXHEADER:100\nENCODING:USASCII\nCHARSET:NONE", "CAF\xC9")), "CAFÉ");
}

TEST(StatementFormat, QifSkipsAccountListsAndReadsALastRecordWithoutItsEnd) {
  // The record under !Account describes an account, not an operation. In the first real record,
  // "5/ 3'24" has padding and an apostrophe before the year, and P and M both say "CB", which must
  // give the label once. The second has no closing "^" and takes its label from M alone.
  StatementFile f = openStatementFile(
      "!Option:AutoSwitch\n!Account\nNCompte courant\nTBank\n^\n!Clear:AutoSwitch\n"
      "!Type:Bank \nD 5/ 3'24\nT-12.50\nPCB\nMCB\n^\nD06/03/2024\nT1 234,56\nMVirement");
  EXPECT_EQ(f.accounts.at(0).read.rows, (Lines{line("2024-03-05", -12.5, "CB"), line("2024-03-06", 1234.56, "Virement")}));
  // The account record must not be counted as an unreadable operation either.
  EXPECT_EQ(f.accounts.at(0).read.ignored, 0u);
}

TEST(StatementFormat, MalformedFilesFailWithTheirFormatsName) {
  // Pairs of file content and the start of the expected message. In the fourth, BkToCstmrStmt
  // appears as text but not as an element, so finding the word is not enough.
  const std::pair<std::string, std::string> cases[] = {
      {"OFXHEADER:100\n\n<OFX><STMTTRN><DTPOSTED", "Fichier OFX illisible : balise non fermée en fin de fichier."},
      {"OFXHEADER:100\nDATA:OFXSGML\n", "Fichier OFX illisible : élément <OFX> absent."},
      {"<?xml version=\"1.0\"?><Document><BkToCstmrStmt><Stmt></Document>", "Fichier CAMT.053 illisible : XML mal formé"},
      {"<?xml version=\"1.0\"?><Document><Other>BkToCstmrStmt</Other></Document>",
       "Fichier CAMT.053 illisible : élément BkToCstmrStmt absent."},
      // Entities from a DOCTYPE could read local files or blow up: refused before use.
      {"<?xml version=\"1.0\"?><!DOCTYPE Document [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<Document><BkToCstmrStmt><Stmt><Ntry><AddtlNtryInf>&x;</AddtlNtryInf></Ntry></Stmt></BkToCstmrStmt></Document>",
       "Fichier CAMT.053 illisible : déclaration DOCTYPE non acceptée."},
      {std::string(fixture("invest.qif")),
       "Fichier QIF non pris en charge : type de compte « Invst » (seuls les comptes bancaires et les cartes sont lus)."},
      {"<?xml version=\"1.0\"?><rss><channel/></rss>",
       "Fichier XML non reconnu : seuls les relevés OFX et CAMT.053 sont lus."},
  };
  for (const auto& [bytes, message] : cases) {
    try {
      openStatementFile(bytes);
      // Reached when nothing was thrown. An exception of another type is not caught here and fails
      // the test too.
      ADD_FAILURE() << "read: " << bytes;
    } catch (const std::runtime_error& e) {
      // Comparing the start leaves room for details after it, such as those of the XML parser.
      EXPECT_TRUE(std::string(e.what()).starts_with(message)) << e.what();
    }
  }
}

}  // namespace
}  // namespace fendix
