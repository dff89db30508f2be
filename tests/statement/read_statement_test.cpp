/*
 * Takes statement files from raw bytes to checked lines: the bytes are decoded, parsed into a
 * table, a column mapping is guessed from that table, and the mapping drives the read. Each step
 * feeds the next, so a wrong header or guess shows up again in the lines read. Expected lines get
 * their key from the same function the reader's keys are checked with, so a few literal keys pin
 * the format itself. Other tests skip the fixtures and pair a small table with a hand-made mapping
 * to reach rows that are refused or columns out of range. The last one covers the container that
 * holds the lines.
 */
#include <gtest/gtest.h>

#include "cli/ledger_source.h"
#include "statement/read_statement.h"
#include "statement/statement_text.h"

namespace fendix {
namespace {

// Keeps every stage of one read, so a test can tell a wrong guess from a wrong read. Without a
// mapping, result stays as constructed and has no rows.
struct Read {
  ParsedCsv csv;
  std::optional<ColumnMapping> mapping;
  StatementReadResult result;
};

// What the statement control does with a chosen file.
Read readFixture(const std::string& name) {
  Read r;
  // Decoding comes before parsing because the guess looks for accented header names, which must be
  // UTF-8 by then.
  r.csv = parseCsv(decodeStatementBytes(cli::readFileBytes(std::string(FENDIX_TEST_DATA_DIR) + "/statements/" + name)));
  r.mapping = guessMapping(r.csv);
  if (r.mapping) r.result = readStatement(r.csv, *r.mapping);
  return r;
}

StatementLine line(std::string date, double montant, std::string libelle) {
  // The key is computed before the return, since the date and label are moved from there.
  std::string hash = statementLineHash(date, montant, libelle);
  return {std::move(date), montant, std::move(libelle), std::move(hash)};
}

using Lines = std::vector<StatementLine>;

TEST(ReadStatement, FrenchBankExportWithBomCrlfAndQuotes) {
  Read r = readFixture("bom-crlf-semicolon.csv");
  EXPECT_EQ(r.csv.headers, (std::vector<std::string>{"Date opération", "Libellé", "Montant", "Devise"}));
  EXPECT_EQ(r.mapping, ColumnMapping::single(0, 1, 2));
  EXPECT_EQ(r.result.rows, (Lines{line("2024-03-05", -12.5, "CB CARREFOUR; Paris 12"),
                                  line("2024-03-06", -1234.56, "VIR SEPA \"Loyer\" mars"),
                                  line("2024-03-07", 2500, "Salaire"),
                                  line("2024-03-09", -45, "Prélèvement EDF")}));
  // Spelled out because line() could not reveal a change of format: date, amount with two decimals
  // (-12.5 becomes -12.50), then the label in lower case.
  EXPECT_EQ(r.result.rows[0].hash, "2024-03-05|-12.50|cb carrefour; paris 12");
  EXPECT_EQ(r.result.ignored, 1u);  // the row without an amount
  DateRange range = defaultDateRange(r.result.rows);
  EXPECT_EQ(range.from, "2024-03-05");
  EXPECT_EQ(range.to, "2024-03-09");
}

TEST(DefaultDateRange, DaysPastTheMonthsEndWidenToRealDaysAroundThem) {
  struct Case {
    std::vector<const char*> dates;
    const char *from, *to;
  };
  // An impossible lower bound moves back and an impossible upper bound moves on: 2024-02-30 as the
  // earliest date gives 02-29, 2024-04-31 as the latest gives 05-01. A lone 2023-02-29 is both
  // bounds, so it widens both ways.
  const Case cases[] = {
      {{"2024-03-05", "2024-02-30"}, "2024-02-29", "2024-03-05"},
      {{"2024-03-05", "2024-04-31"}, "2024-03-05", "2024-05-01"},
      {{"2023-02-29"}, "2023-02-28", "2023-03-01"},
      {{"2024-12-32", "2024-12-31"}, "2024-12-31", "2024-12-32"},  // no day 32: left as written
      {{"2024-12-31"}, "2024-12-31", "2024-12-31"},
  };
  for (const Case& c : cases) {
    Lines lines;
    for (const char* d : c.dates) lines.push_back(line(d, -1, "x"));
    DateRange range = defaultDateRange(lines);
    EXPECT_EQ(range.from, c.from) << c.dates[0];
    EXPECT_EQ(range.to, c.to) << c.dates[0];
  }
}

TEST(ReadStatement, CommaExportWithIsoTimesAndGroupedAmounts) {
  Read r = readFixture("comma-iso-quoted.csv");
  ColumnMapping expected = ColumnMapping::single(2, 4, 5);  // the first date header is "Started Date"
  // single() sets only date, label and amount, so the state column is added by hand.
  expected.state = 8;
  EXPECT_EQ(r.mapping, expected);
  EXPECT_EQ(r.result.rows, (Lines{line("2024-03-05", -12.5, "Carrefour City"),
                                  line("2024-03-07", 1500, "Top-up by *1234"),
                                  line("2024-03-08", -100, "To USD")}));
  EXPECT_EQ(r.result.ignored, 1u);  // the pending row
  EXPECT_EQ(r.result.reasons, (std::vector<IgnoredReason>{{"en attente", 1}}));
}

TEST(ReadStatement, TabFileWithDebitAndCreditColumns) {
  Read r = readFixture("tab-debit-credit.csv");
  EXPECT_EQ(r.mapping, ColumnMapping::debitCredit(0, 1, 2, 3));
  // The debit always counts as money out, whatever its sign.
  EXPECT_EQ(r.result.rows, (Lines{line("2024-03-01", -1234.56, "Loyer"), line("2024-03-02", 45.5, "Remboursement"),
                                  line("2024-03-04", -10, "Avoir négatif")}));
  EXPECT_EQ(r.result.ignored, 1u);  // both sides empty
}

TEST(ReadStatement, BlankFirstLineAndBlankRows) {
  Read r = readFixture("blank-first-line.csv");
  EXPECT_EQ(r.mapping, ColumnMapping::single(0, 1, 2));
  EXPECT_EQ(r.result.rows, (Lines{line("2024-03-05", -4.2, "Boulangerie"), line("2024-03-06", -12, "Pharmacie")}));
  // parseCsv drops white-space lines before rows are counted, so they do not add to ignored.
  EXPECT_EQ(r.result.ignored, 0u);
}

TEST(ReadStatement, NoTitleLineLosesTheFirstOperation) {
  Read r = readFixture("no-title.csv");
  // The first non-blank line becomes the headers whatever it holds, so this operation's label sits
  // there and never reaches the rows.
  EXPECT_EQ(r.csv.headers[1], "CB BOULANGERIE DU COIN");
  EXPECT_EQ(r.mapping, ColumnMapping::single(0, 1, 2));  // found by the shape of the rows
  ASSERT_EQ(r.result.rows.size(), 3u);
  EXPECT_EQ(r.result.rows[0], line("2024-03-15", -56.1, "CB CARREFOUR MARKET PARIS"));
}

TEST(ReadStatement, Windows1252FilesKeepTheirAccents) {
  Read r = readFixture("latin1.csv");
  EXPECT_EQ(r.csv.headers[1], "Libellé");
  EXPECT_EQ(r.result.rows, (Lines{line("2024-03-05", -3.5, "Café de la Gare"), line("2024-03-06", -20, "Prélèvement")}));

  // A French bank's export: debit and credit columns found by their accented names.
  r = readFixture("cp1252-debit-credit.csv");
  EXPECT_EQ(r.mapping, ColumnMapping::debitCredit(0, 1, 2, 3));
  EXPECT_EQ(r.result.rows, (Lines{line("2024-03-05", -3.5, "CB CAFÉ DE LA GARE 04/03"),
                                  line("2024-03-06", -82.1, "PRÉLÈVEMENT EDF FACTURE N°123"),
                                  line("2024-03-07", 1200, "VIR REÇU M. DUPRÉ – LOYER"),
                                  line("2024-03-08", -12, "CB L’ÉPICERIE € 12")}));
  // r now holds the Windows-1252 read, so both encodings must give equal lines, keys included.
  EXPECT_EQ(readFixture("utf16le.csv").result.rows, r.result.rows);
}

TEST(ReadStatement, RowsWithoutDateOrNonZeroAmountAreOnlyCounted) {
  ParsedCsv csv = parseCsv(
      "Date;Libellé;Montant\n"
      "2024-03-05;Café;-3,50\n"
      "2024-03-05;Café;-3,50\n"  // same operation twice: two lines, one key
      "hier;Pain;-1\n"
      "2024-03-06;Zéro;0,00\n"
      "2024-03-06;Texte;douze\n"
      "2024-03-07;   ;5\n"  // white-space label: an empty label, still read
      "2024-03-08\n");      // missing cells read as empty
  StatementReadResult r = readStatement(csv, ColumnMapping::single(0, 1, 2));
  EXPECT_EQ(r.rows, (Lines{line("2024-03-05", -3.5, "Café"), line("2024-03-05", -3.5, "Café"),
                           line("2024-03-07", 5, "")}));
  // Repeated operations are not merged by the reader; they stay separate lines sharing a key.
  EXPECT_EQ(r.rows[0].hash, r.rows[1].hash);
  // "hier", 0,00, "douze" and the lone date make four; with the three lines read, that covers all
  // seven data rows.
  EXPECT_EQ(r.ignored, 4u);
}

TEST(ReadStatement, IncompleteMappingReadsNothingAndOutOfRangeColumnsAreEmpty) {
  ParsedCsv csv = parseCsv("Date;Libellé;Montant\n2024-03-05;Café;-3,50;99\n");
  ColumnMapping incomplete = ColumnMapping::single(0, 1, 2);
  incomplete.col.reset();
  StatementReadResult none = readStatement(csv, incomplete);
  EXPECT_TRUE(none.rows.empty());
  // Nothing is counted either: rows plus ignored equals the table's row count only when the
  // mapping is complete.
  EXPECT_EQ(none.ignored, 0u);
  // Column 3 exists in the row but not in the header: never used.
  StatementReadResult beyond = readStatement(csv, ColumnMapping::single(0, 1, 3));
  EXPECT_TRUE(beyond.rows.empty());
  EXPECT_EQ(beyond.ignored, 1u);
}

TEST(ReadStatement, DebitCreditDifferenceIsNotRoundedAgain) {
  ParsedCsv csv = parseCsv("Date;Libellé;Débit;Crédit\n2024-03-05;x;0,1;0,3\n2024-03-05;y;1e308;-1e308\n");
  StatementReadResult r = readStatement(csv, ColumnMapping::debitCredit(0, 1, 2, 3));
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].montant, 0.3 - 0.1);  // 0.19999999999999998
  // Only the key rounds to two decimals; montant keeps the raw difference of the two cells.
  EXPECT_EQ(r.rows[0].hash, "2024-03-05|0.20|x");
  EXPECT_EQ(r.ignored, 1u);  // -1e308 - 1e308 is beyond a double: unreadable
}

TEST(StatementLines, KeepEveryLineAsGivenWhateverItsKey) {
  // Lines from a stored finding may carry any key, not one that starts with their date.
  const Lines given{line("2024-03-05", -3.5, "Café"), {"2024-03-06", 12, "Virement", "autre clé"},
                    {"", 0, "", ""}, {"05/03/2024", -1, "x", "2024-03-05|-1.00|x"}};
  StatementLines lines(given);
  ASSERT_EQ(lines.size(), given.size());
  EXPECT_EQ(lines, given);
  EXPECT_EQ(lines.toVector(), given);
  EXPECT_EQ(lines.date(1), "2024-03-06");
  EXPECT_EQ(lines.hash(1), "autre clé");
  EXPECT_EQ(lines.at(3), given[3]);
  // Four lines are held, so index 4 is the first one past the end.
  EXPECT_THROW(lines.at(4), std::out_of_range);
  // A shorter list with the same beginning must differ, so the comparison has to look at sizes as
  // well as at shared lines.
  EXPECT_FALSE(lines == Lines(given.begin(), given.end() - 1));
}

}  // namespace
}  // namespace fendix
