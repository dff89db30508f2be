// Bank files as banks write them: each layout's fixture read into its accounts' dates,
// amounts and labels, with what was skipped and why.

#include <gtest/gtest.h>

#include <stdexcept>

#include "cli/ledger_source.h"
#include "statement/column_mapping.h"
#include "statement/qif_reader.h"
#include "statement/statement_date.h"
#include "statement/statement_file.h"
#include "statement/statement_session.h"

namespace fendix {
namespace {

using Lines = std::vector<StatementLine>;
using Reasons = std::vector<IgnoredReason>;

// The name is relative to the statements folder under FENDIX_TEST_DATA_DIR, a macro that has to be
// defined when this file is compiled.
std::string fixture(const std::string& name) {
  return cli::readFileBytes(std::string(FENDIX_TEST_DATA_DIR) + "/statements/" + name);
}

// Expected rows go through makeStatementLine rather than being filled in by hand, so whole rows
// can be compared with ==. Dates are written as ISO text, and money leaving the account is
// negative.
StatementLine line(std::string date, double montant, std::string libelle) {
  return makeStatementLine(std::move(date), montant, std::move(libelle));
}

// The accounts the statement control reads from a file: a CSV with its guessed columns.
std::vector<StatementAccount> readAccounts(const std::string& bytes) {
  // This throws std::runtime_error when the bytes are no bank statement, and nothing here catches
  // it.
  StatementFile f = openStatementFile(bytes);
  // Only a CSV leaves columns to be guessed; for the other formats the accounts are already
  // complete once the file is opened.
  if (!f.csv) return f.accounts;
  std::optional<ColumnMapping> mapping = guessMapping(*f.csv);
  // A CSV whose columns cannot be guessed gives an empty list, not an exception, so callers notice
  // it through the number of accounts.
  if (!mapping) return {};
  return readStatementAccounts(*f.csv, *mapping);
}

// What one account must read as. The cases fill it by position, so the order of the fields
// matters: in two-accounts.ofx the two empty braces before the dates stand for reasons and notes.
// Trailing fields left out mean nothing skipped, no note and no period.
struct Expected {
  std::string id;
  Lines lines;
  // Compared apart from the reasons, since a skipped record need not have one: pending-state.csv
  // expects 3 with reasons adding up to 1 + 2, while ofx2.ofx expects 1 with no reason at all.
  std::size_t ignored = 0;
  Reasons reasons = {};
  std::vector<std::string> notes = {};
  // Not derived from the lines: the first account of two-accounts.ofx has lines from 4 to 6 March
  // but a period from 1 to 31 March.
  DateRange period = {};
};

TEST(BankLayouts, EachFixtureReadsItsAccountsDatesAmountsAndLabels) {
  // One fixture with its accounts in the order the reader must return them, because they are
  // compared index by index.
  struct Case {
    const char* file;
    std::vector<Expected> accounts;
  };
  const Case cases[] = {
      // Month first, told by 8/15/13 and 01/23/2014 though 8/12/13 fits both; the first
      // record is the opening balance; '5 is 2005 and 99 is 1999.
      {"money-month-first.qif",
       {{"",
         {line("2013-08-12", -42.1, "CARTE SUPERMARCHE"), line("2013-08-15", -9.99, "ABONNEMENT MUSIQUE Prélèvement"),
          line("2014-01-23", 250, "VIREMENT REÇU"), line("2005-02-03", -3.2, "BOULANGERIE"),
          line("1999-12-31", -1, "FRAIS")},
         1,
         {{"solde d'ouverture", 1}}}}},
      // Every account of a full export on its own, each with its opening balance.
      {"two-accounts.qif",
       {{"Compte joint", {line("2024-03-04", -250, "VIREMENT LIVRET")}, 1, {{"solde d'ouverture", 1}}},
        {"Livret", {line("2024-03-04", 250, "VIREMENT COMPTE JOINT")}, 1, {{"solde d'ouverture", 1}}}}},
      {"day-or-month.qif",
       {{"", {line("2024-04-03", -20, "PHARMACIE"), line("2024-04-05", -12, "LIBRAIRIE")}, 0, {},
         {"dates lues jour/mois"}}}},
      // Two bank statements and a card: never mixed; a transaction with DTUSER only keeps it.
      {"two-accounts.ofx",
       {{"00012345601", {line("2024-03-04", -250, "VIR VERS LIVRET"), line("2024-03-06", -18.4, "CB MARCHE")}, 0, {},
         {}, {"2024-03-01", "2024-03-31"}},
        {"00012345602", {line("2024-03-04", 250, "VIR DEPUIS COMPTE")}, 0, {}, {}, {"2024-03-01", "2024-03-31"}},
        {"4970XXXXXXXX1234", {line("2024-03-10", -60, "LIBRAIRIE")}, 0, {}, {}, {"2024-02-25", "2024-03-24"}}}},
      // An XML declaration over a body that is not well-formed: read the 1.x way.
      {"malformed-ofx2.ofx",
       {{"FR7612345", {line("2024-04-02", -7.5, "CAFE & CROISSANT"), line("2024-04-05", 1500, "SALAIRE AVRIL")}, 0,
         {}, {}, {"2024-04-01", "2024-04-30"}}}},
      {"ofx2.ofx",
       {{"",
         {line("2024-03-05", -3.5, "CB CAFÉ DE LA GARE 04/03 PARIS"), line("2024-03-06", -82.1, "PRLV EDF"),
          line("2024-03-07", 1200, "VIR REÇU DUPRÉ & FILS")},
         1, {}, {}, {"2024-03-01", "2024-03-10"}}}},
      {"accounts.csv",
       {{"00012345601",
         {line("2024-03-01", -250, "VIR VERS LIVRET"), line("2024-03-02", -4.2, "CB BOULANGERIE"),
          line("2024-03-05", -31, "PRLV ASSURANCE")}},
        {"00012345602", {line("2024-03-01", 250, "VIR DEPUIS COMPTE")}}}},
      {"pending-state.csv",
       {{"", {line("2024-03-01", -4.2, "Boulangerie"), line("2024-03-05", 100, "Recharge")}, 3,
         {{"en attente", 1}, {"annulées ou refusées", 2}}}}},
      {"pending-fr.csv", {{"", {line("2024-03-06", -15, "CB EPICERIE")}, 1, {{"en attente", 1}}}}},
      // Accents lost in transit: "Date valeur" holds dates, so it is not the amount.
      {"damaged-header.csv",
       {{"", {line("2024-03-05", -12.3, "CB PRIMEUR"), line("2024-03-06", 2100, "VIR SALAIRE")}}}},
      // Paid out and paid in, never the running balance; dates with English month names.
      {"paid-out-paid-in.csv",
       {{"",
         {line("2018-04-08", -4.2, "Card payment to Boulangerie"), line("2018-04-09", 100, "Top-Up by *1234"),
          line("2018-04-12", -15, "Card payment to Librairie")}}}},
      {"month-names.csv",
       {{"",
         {line("2018-04-08", -6.4, "CB MARCHÉ"), line("2018-04-08", -2.1, "CB PRESSE"),
          line("2019-02-01", 300, "VIREMENT"), line("2019-08-15", -3.5, "CB GLACIER")}}}},
      // The account's lines above the header are not the header.
      {"account-lines-above.csv",
       {{"", {line("2024-03-01", -4.2, "CB BOULANGERIE"), line("2024-03-04", 2100, "VIR SALAIRE")}}}},
  };
  for (const Case& c : cases) {
    // An exception thrown here ends the whole test, so the fixtures after this one are not read in
    // that run.
    std::vector<StatementAccount> accounts = readAccounts(fixture(c.file));
    // The loop below indexes both lists with the same i, so a different count has to stop the test
    // first. The checks inside the loop are EXPECTs, which let one run report every field that
    // differs.
    ASSERT_EQ(accounts.size(), c.accounts.size()) << c.file;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      const StatementAccount& got = accounts[i];
      const Expected& want = c.accounts[i];
      EXPECT_EQ(got.id, want.id) << c.file;
      EXPECT_EQ(got.read.rows, want.lines) << c.file << " " << want.id;
      EXPECT_EQ(got.read.ignored, want.ignored) << c.file << " " << want.id;
      EXPECT_EQ(got.read.reasons, want.reasons) << c.file;
      EXPECT_EQ(got.read.notes, want.notes) << c.file;
      EXPECT_EQ(got.read.period.from, want.period.from) << c.file;
      EXPECT_EQ(got.read.period.to, want.period.to) << c.file;
    }
  }
}

TEST(BankLayouts, AccountTypesAndTheCamtPeriod) {
  std::vector<StatementAccount> ofx = readAccounts(fixture("two-accounts.ofx"));
  EXPECT_EQ(ofx[0].type, "CHECKING");
  EXPECT_EQ(ofx[1].type, "SAVINGS");
  EXPECT_EQ(ofx[2].type, "CREDITCARD");

  // Three statements for two accounts. The second repeats the first one's IBAN and has a period
  // but no entry; the third is identified by Othr/Id instead of an IBAN and gives no period.
  std::vector<StatementAccount> camt = readAccounts(
      "<?xml version=\"1.0\"?><Document><BkToCstmrStmt>"
      "<Stmt><Acct><Id><IBAN>FR76A</IBAN></Id></Acct><FrToDt><FrDtTm>2024-03-01T00:00:00</FrDtTm>"
      "<ToDtTm>2024-03-15T23:59:59</ToDtTm></FrToDt>"
      "<Ntry><Amt>5.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2024-03-02</Dt></BookgDt></Ntry></Stmt>"
      "<Stmt><Acct><Id><IBAN>FR76A</IBAN></Id></Acct><FrToDt><FrDtTm>2024-03-16T00:00:00</FrDtTm>"
      "<ToDtTm>2024-03-31T23:59:59</ToDtTm></FrToDt></Stmt>"
      "<Stmt><Acct><Id><Othr><Id>LIVRET-9</Id></Othr></Id></Acct></Stmt>"
      "</BkToCstmrStmt></Document>");
  ASSERT_EQ(camt.size(), 2u);  // the two statements of one account join
  EXPECT_EQ(camt[0].id, "FR76A");
  // The joined period spans both statements: 1 to 15 March and 16 to 31 March become 1 to 31
  // March, with the time of day dropped.
  EXPECT_EQ(camt[0].read.period.from, "2024-03-01");
  EXPECT_EQ(camt[0].read.period.to, "2024-03-31");
  EXPECT_EQ(camt[1].id, "LIVRET-9");
  EXPECT_TRUE(camt[1].read.period.from.empty());
}

// The screen starts on the first account that has lines, and reads the one it names.
TEST(BankLayouts, SessionOffersTheFirstAccountWithLines) {
  StatementSession session;
  // The first account, EMPTY, holds no STMTTRN, so the opening choice must pass over it and land
  // on CARD.
  json::Value opened = session.open(
      "OFXHEADER:100\n<OFX><STMTRS><ACCTID>EMPTY</STMTRS>"
      "<CCSTMTRS><ACCTID>CARD<STMTTRN><DTPOSTED>20240305<TRNAMT>-9<NAME>CINEMA</STMTTRN></CCSTMTRS></OFX>");
  // This refers to a value inside opened, which therefore has to outlive every use of choices.
  const json::Value& choices = *opened.find("choices");
  EXPECT_EQ(*choices.find("account"), json::Value("CARD"));
  EXPECT_EQ(*opened.find("summary")->find("text"), json::Value("Relevé OFX · 1 opération lue"));
  // The session identifier and the choices returned by open are handed back as they are, the way a
  // screen would before the user changes anything.
  EXPECT_EQ(session.lines(*opened.find("session"), choices).rows, (Lines{line("2024-03-05", -9, "CINEMA")}));
  // Choices that went through JSON untouched must still count as the guessed ones.
  EXPECT_TRUE(session.readsAsGuessed(choicesFromJson(choices)));
}

// After a slash, two digits turn at 70: 70 is 1970 and 69 is 2069. After an apostrophe the year is
// in the 2000s, so '99 is 2099, and a space may pad a single digit, as in ' 5 for 2005. Four
// digits are taken as written.
TEST(BankLayouts, QifTwoDigitYearsAsQuickenWritesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"6/3/99", "1999-03-06"},  {"6/3/70", "1970-03-06"},   {"6/3/69", "2069-03-06"},
      {"6/3/05", "2005-03-06"},  {"6/3'99", "2099-03-06"},   {"6/3' 5", "2005-03-06"},
      {"6/3'05", "2005-03-06"},  {"6/3/2099", "2099-03-06"}, {"13/3/00", "2000-03-13"},
  };
  for (auto [written, iso] : cases) {
    // Each date is alone in its file, so no other record can settle the order of day and month:
    // 6/3 is read as 6 March. Only 13/3 leaves no choice.
    StatementReadResult r = readQif(std::string("!Type:Bank\nD") + written + "\nT-1\nPX\n^\n").at(0).read;
    ASSERT_EQ(r.rows.size(), 1u) << written;
    EXPECT_EQ(r.rows[0].date, iso) << written;
  }
}

// A title line above a comma table does not make it a table of one column.
TEST(BankLayouts, TitleLineAboveACommaTable) {
  // The title holds no comma, so neither the separator nor the header can be taken from the first
  // line alone.
  std::vector<StatementAccount> accounts =
      readAccounts("Compte courant 00012345601\nDate,Label,Amount\n2024-03-01,CB BAKERY,-4.20\n");
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].read.rows, (Lines{line("2024-03-01", -4.2, "CB BAKERY")}));
}

TEST(BankLayouts, CarriageReturnOnlyLineEnds) {
  // A day of 13 or 14 can only be day first, which keeps this case about line ends and not about
  // date order.
  StatementReadResult qif = readQif("!Type:Bank\rD13/03/2024\rT-5,00\rPCAFE\r^\rD14/03/2024\rT-6,00\rPPAIN\r^\r").at(0).read;
  EXPECT_EQ(qif.rows, (Lines{line("2024-03-13", -5, "CAFE"), line("2024-03-14", -6, "PAIN")}));

  // The same two operations as a CSV: semicolons separate the cells, leaving the comma to the
  // decimals.
  std::vector<StatementAccount> csv = readAccounts("Date;Libellé;Montant\r13/03/2024;CAFE;-5,00\r14/03/2024;PAIN;-6,00\r");
  ASSERT_EQ(csv.size(), 1u);
  EXPECT_EQ(csv[0].read.rows, (Lines{line("2024-03-13", -5, "CAFE"), line("2024-03-14", -6, "PAIN")}));

  // An error quotes at most a line's start, never the rest of the file.
  std::string big = "!Type:Invst" + std::string(200, 'x') + "\r" + std::string(100000, 'y');
  // The first line alone is 211 characters (11 + 200), over the limit checked below, so splitting
  // at the carriage return is not enough: the quoted line must also be cut, and the ellipsis shows
  // that it was.
  try {
    readQif(big);
    // Reached only if readQif accepts the text; without it the test would pass with no error
    // thrown.
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_LT(std::string(e.what()).size(), 200u);
    EXPECT_NE(std::string(e.what()).find("…"), std::string::npos);
  }
}

// Messages are compared in full, so rewording one in the reader means changing it here too.
TEST(BankLayouts, FilesThatAreNoBankStatementSaySo) {
  const std::string notAStatement =
      "Ce fichier n'est pas un relevé bancaire lisible : exportez un CSV, OFX, QIF ou CAMT.053 depuis l'espace "
      "client de votre banque.";
  const std::string securities = "Ce fichier ressemble à un historique de titres, pas à un relevé de compte.";
  const std::pair<std::string, std::string> cases[] = {
      {fixture("not-a-statement.pdf"), notAStatement},
      {"Courses à faire\nlait, pain\n", notAStatement},
      {"{\"transactions\": [{\"date\": \"2024-03-05\"}]}\n", notAStatement},
      {fixture("securities.csv"), securities},
      {"OFXHEADER:100\n\n<OFX><INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><INVTRANLIST><BUYSTOCK><INVBUY>"
       "<INVTRAN><DTTRADE>20240305</INVTRAN><UNITS>10<UNITPRICE>42.5<TOTAL>-425</INVBUY></BUYSTOCK>"
       "</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1></OFX>",
       securities},
      // OFX 2 that is not well-formed still may not carry a DOCTYPE.
      {"<?xml version=\"1.0\"?><!DOCTYPE OFX [<!ENTITY x \"y\">]><OFX><STMTTRN><DTPOSTED>20240305<TRNAMT>-1</OFX>",
       "Fichier OFX illisible : déclaration DOCTYPE non acceptée."},
  };
  // The files go straight to openStatementFile, not through readAccounts: the refusal has to come
  // on opening, before any column is guessed.
  for (const auto& [bytes, message] : cases) {
    try {
      openStatementFile(bytes);
      // Only the first 40 bytes are printed, which keeps a whole PDF out of the test log.
      ADD_FAILURE() << "read: " << bytes.substr(0, 40);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message) << bytes.substr(0, 40);
    }
  }
}

// French and English names, short or full, in either order and any case, with or without a dot. A
// null second value means the cell must be refused: "1er" has no month, "jui" could be juin or
// juillet, 32 is no day of March, and "CB Mai 12" starts with another word.
TEST(BankLayouts, DatesWithMonthNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Apr 8, 2018", "2018-04-08"},     {"April 8 2018", "2018-04-08"}, {"8 avr. 2018", "2018-04-08"},
      {"08-avr-2018", "2018-04-08"},     {"1er", nullptr},               {"3 DÉC. 2023", "2023-12-03"},
      {"12 juil. 24", "2024-07-12"},     {"5 juin 2024", "2024-06-05"},  {"5 jui 2024", nullptr},
      {"Mar 32, 2024", nullptr},         {"CB Mai 12", nullptr},         {"sept 1 2024", "2024-09-01"},
  };
  for (auto [cell, iso] : cases) {
    std::optional<std::string> got = parseStatementDate(cell);
    // The branch also keeps a null pointer from being turned into a std::string, which is not
    // allowed.
    if (iso)
      EXPECT_EQ(got, std::optional<std::string>(iso)) << cell;
    else
      EXPECT_FALSE(got) << cell;
  }
}

}  // namespace
}  // namespace fendix
