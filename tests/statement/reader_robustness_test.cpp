// No input may crash or hang the statement reader: mutated statements, NUL bytes,
// broken UTF-8 and huge lines all go through the whole read, in every format.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "statement/read_statement.h"
#include "statement/statement_file.h"
#include "statement/statement_text.h"

namespace fendix {
namespace {

// CSV starting points with different delimiters, date forms and encodings, one of them without a
// title line. They are C strings and end at their first NUL, so NUL bytes come in only through
// mutate().
const char* kSeeds[] = {
    ("\xEF\xBB\xBF" "Date opération;Libellé;Montant\r\n05/03/2024;\"CB; \"\"X\"\"\";-1 234,56\r\n"),  // one seed: the byte order mark, then the text
    "Started Date,Description,Amount\n2024-03-05 10:00:00,\"Top-up\",\"1,500.00\"\n",
    "Date\tLibellé\tDébit\tCrédit\n01.03.2024\tLoyer\t1.234,56\t\n02.03.2024\tX\t\t45,5\n",
    "\n15/03/2024;CB;-4,20\n16/03/2024;VIR;2500\n",
    "Date;Libell\xE9;Montant\n05/03/24;Caf\xE9;1e3\n06/3/2024;;,5\n",
    "Compte n\xB0 1\nCompte;Date;Libell\xE9;Montant;Etat\n1;8 avr. 2018;x;-1;En attente\r2;Apr 9, 2018;y;2;\n",
};

// Starting points for the OFX, QIF and CAMT readers: unclosed and closed tags, lines ended by a
// lone CR, two accounts in one file, and a date that does not exist (20240230).
const char* kOtherSeeds[] = {
    "OFXHEADER:100\r\nENCODING:USASCII\r\nCHARSET:1252\r\n\r\n<OFX><BANKTRANLIST><STMTTRN><DTPOSTED>20240305"
    "<TRNAMT>-3,50<NAME>CB CAF\xC9 &amp; CO<MEMO>x</STMTTRN><STMTTRN><DTPOSTED>20240230120000[+1:CET]"
    "<TRNAMT>12.5<NAME>VIR</STMTTRN></BANKTRANLIST></OFX>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?OFX OFXHEADER=\"200\"?><OFX><STMTTRN><DTPOSTED>20240305</DTPOSTED>"
    "<TRNAMT>-3.50</TRNAMT><NAME>CAF\xC3\x89</NAME><MEMO>m</MEMO></STMTTRN></OFX>",
    "!Type:Bank\nD05/03/2024\nT-1,234.50\nPCAF\xC9\nMm\n^\nD6/3'24\nU12\n^\n",
    "!Type:Bank\rD8/15/13\rT-1\rL[Compte]\r^\rD1/2' 5\rT2\r^\r",
    "OFXHEADER:100\n<OFX><STMTRS><ACCTID>1<DTSTART>20240301<DTEND>20240331<STMTTRN><DTUSER>20240305<TRNAMT>-1"
    "</STMTRS><CCSTMTRS><ACCTID>2<STMTTRN><DTPOSTED>20240306<TRNAMT>2</CCSTMTRS></OFX>",
    "<?xml version=\"1.0\"?><Document><BkToCstmrStmt><Stmt><Ntry><Amt>3.50</Amt><CdtDbtInd>DBIT</CdtDbtInd>"
    "<BookgDt><Dt>2024-03-05</Dt></BookgDt><NtryDtls><TxDtls><RmtInf><Ustrd>a</Ustrd><Ustrd>b</Ustrd></RmtInf>"
    "<RltdPties><Cdtr><Nm>n</Nm></Cdtr></RltdPties></TxDtls></NtryDtls></Ntry></Stmt></BkToCstmrStmt></Document>",
};

// Returns void because gtest's ASSERT macros need it. A failure leaves only this function, so
// callers must look at HasFatalFailure() themselves.
void checkLines(const StatementReadResult& r) {
  for (const StatementLine& line : r.rows) {
    ASSERT_TRUE(std::isfinite(line.montant) && line.montant != 0);
    // Recomputing the key from the line's own fields shows that the key and the fields were not
    // built from different values.
    ASSERT_EQ(line.hash, statementLineHash(line.date, line.montant, line.libelle));
  }
}

// Every line read is well formed; every data row is read or counted.
void readAndCheck(std::string_view bytes, std::mt19937& rng) {
  ParsedCsv csv = parseCsv(decodeStatementBytes(bytes));
  std::optional<ColumnMapping> guessed = guessMapping(csv);
  std::vector<ColumnMapping> mappings;
  if (guessed) mappings.push_back(*guessed);
  // With three headers the picks run from 0 to 4, so 3 and 4 lie past the header. The 2 also keeps
  // the modulo above zero when the table is empty.
  std::size_t columns = csv.headers.size() + 2;  // columns past the header too
  mappings.push_back(ColumnMapping::single(rng() % columns, rng() % columns, rng() % columns));
  mappings.push_back(ColumnMapping::debitCredit(rng() % columns, rng() % columns, rng() % columns, rng() % columns));
  for (const ColumnMapping& m : mappings) {
    StatementReadResult r = readStatement(csv, m);
    // Holds because every mapping here is complete; an incomplete one reads nothing and counts
    // nothing.
    ASSERT_EQ(r.rows.size() + r.ignored, csv.rowCount());
    ColumnMapping byAccount = m;
    byAccount.account = rng() % columns;
    byAccount.state = rng() % columns;
    std::size_t counted = 0;
    for (const StatementAccount& a : readStatementAccounts(csv, byAccount)) {
      counted += a.read.rows.size() + a.read.ignored;
      checkLines(a.read);
    }
    // Splitting by account must place each row exactly once: a lost row lowers the sum, a row
    // given to two accounts raises it.
    ASSERT_EQ(counted, csv.rowCount());
    checkLines(r);
    if (testing::Test::HasFatalFailure()) return;
    if (!r.rows.empty()) {
      DateRange range = defaultDateRange(r.rows);
      // Dates are compared as text, which is how the range orders them too.
      ASSERT_LE(range.from, range.to);
    }
  }
}

// Works on its own copy, so the seeds stay intact. It makes one to eight draws, though a draw may
// change nothing.
std::string mutate(std::string text, std::mt19937& rng) {
  // A plain character list has no closing NUL, so sizeof is the number of entries, the listed '\0'
  // included.
  static const char kSpecial[] = {'"', ';', ',', '\t', '\r', '\n', '\0', ' ', '-', '.', '/', '0', '9', 'e',
                                  '\x80', '\xC3', '\xE2', '\xEF', '\xFF', '<', '>', '&', '^', '!'};
  auto pos = [&] { return text.empty() ? 0 : rng() % (text.size() + 1); };
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    switch (rng() % 6) {
      case 0:
        text.insert(pos(), 1, kSpecial[rng() % sizeof kSpecial]);
        break;
      case 1:
        text.insert(pos(), 1, static_cast<char>(rng() % 256));
        break;
      case 2:
        // erase() stops at the end of the text, so the length needs no check.
        if (!text.empty()) text.erase(rng() % text.size(), 1 + rng() % 16);
        break;
      case 3: {
        std::size_t from = text.empty() ? 0 : rng() % text.size();
        // substr() returns a separate copy, so inserting it into the text it came from does not
        // disturb it.
        text.insert(pos(), text.substr(from, 1 + rng() % 64));
        break;
      }
      case 4:
        text.insert(pos(), std::string(1 + rng() % 200, kSpecial[rng() % sizeof kSpecial]));
        break;
      case 5:
        // Runs of 200,000 to 399,999 bytes slow the test, so only one in twenty of these draws
        // makes one.
        if (rng() % 20 == 0) text.insert(pos(), std::string(200000 + rng() % 200000, kSpecial[rng() % sizeof kSpecial]));
        break;
    }
  }
  return text;
}

TEST(ReaderRobustness, MutatedStatements) {
  // The generator runs on from one iteration to the next and readAndCheck draws from it too, so
  // replaying iteration i means running all those before it.
  std::mt19937 rng(20240305);
  for (int i = 0; i < 3000; ++i) {
    std::string text = mutate(kSeeds[rng() % std::size(kSeeds)], rng);
    readAndCheck(text, rng);
    if (HasFatalFailure()) FAIL() << "iteration " << i;
  }
}

// A file of another format either reads into well-formed lines or fails with a message.
TEST(ReaderRobustness, MutatedOfxQifAndCamtFiles) {
  std::mt19937 rng(20240306);
  for (int i = 0; i < 3000; ++i) {
    std::string text = mutate(kOtherSeeds[rng() % std::size(kOtherSeeds)], rng);
    try {
      StatementFile f = openStatementFile(text);
      for (const StatementAccount& a : f.accounts) checkLines(a.read);
    } catch (const std::runtime_error& e) {
      std::string message = e.what();
      ASSERT_TRUE(message.starts_with("Fichier ") || message.starts_with("Ce fichier ")) << message;
    }
    if (HasFatalFailure()) FAIL() << "iteration " << i;
  }
}

TEST(ReaderRobustness, HugeLinesAndNulBytes) {
  std::mt19937 rng(1);
  const std::size_t n = 2 << 20;
  // A lone \xA0 is not valid UTF-8, so the whole text is then read as Windows-1252, where it is a
  // no-break space.
  for (char c : {'"', ';', '9', '\0', ' ', '\xA0'}) {
    std::string line(n, c);
    readAndCheck("Date;Libellé;Montant\n2024-03-05;" + line + ";" + line + "\n", rng);
    readAndCheck(line, rng);
  }
  // One huge well-formed amount and date-like label.
  readAndCheck("Date;Libellé;Montant\n2024-03-05;x;" + std::string(n, '1') + ",5\n", rng);
  const char withNul[] = "Date;Libellé;Montant\n2024-03-05;\0x;-1\n";
  // The explicit length keeps what follows the NUL; minus one drops the literal's own terminator.
  readAndCheck(std::string(withNul, sizeof withNul - 1), rng);
}

}  // namespace
}  // namespace fendix
