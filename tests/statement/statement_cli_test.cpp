/*
 * Runs the statement and reconcile commands as a user would and checks exit code, standard output
 * and standard error. Input comes from the sample files or from small files written to the
 * temporary directory just before the run. JSON output is compared as exact text where its form
 * matters and parsed where only values do; the French text output is checked by its summary line
 * or by extracts. The exit code is asserted first in the successful runs, so a failed command
 * shows its error message instead of a confusing parse failure.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/json_value.h"
#include "tests/support/run_cli.h"

namespace fendix {
namespace {

using test::runCli;

std::string statementFile(const std::string& name) {
  return std::string(FENDIX_TEST_DATA_DIR) + "/statements/" + name;
}

TEST(StatementCli, JsonHoldsHeadersMappingLinesIgnoredAndRange) {
  auto r = runCli("statement " + statementFile("tab-debit-credit.csv") + " --json");
  ASSERT_EQ(r.code, 0) << r.err;
  // The comparison is on the whole text, so key order, indentation, number form and the final
  // newline are all part of the contract. Column numbers start at 0. An amount is written in its
  // shortest form, 45.5, while the hash always has two decimals, 45.50. With no account column the
  // file still counts as one account, with an empty id holding all 3 lines.
  EXPECT_EQ(r.out, R"({
  "format": "csv",
  "headers": [
    "Date",
    "Libellé",
    "Débit",
    "Crédit",
    "Solde"
  ],
  "mapping": {
    "date": 0,
    "description": 1,
    "amount": {
      "kind": "debitCredit",
      "debit": 2,
      "credit": 3
    }
  },
  "lines": [
    {
      "date": "2024-03-01",
      "montant": -1234.56,
      "libelle": "Loyer",
      "hash": "2024-03-01|-1234.56|loyer"
    },
    {
      "date": "2024-03-02",
      "montant": 45.5,
      "libelle": "Remboursement",
      "hash": "2024-03-02|45.50|remboursement"
    },
    {
      "date": "2024-03-04",
      "montant": -10,
      "libelle": "Avoir négatif",
      "hash": "2024-03-04|-10.00|avoir négatif"
    }
  ],
  "ignored": 1,
  "range": {
    "from": "2024-03-01",
    "to": "2024-03-04"
  },
  "accounts": [
    {
      "id": "",
      "type": "",
      "lines": 3
    }
  ],
  "account": ""
}
)");
}

TEST(StatementCli, GivenMappingAndReadableOutput) {
  // Both ways of writing an option are used, "--label 3" and "--amount=2". Column 3 holds the
  // currency, so a label of "EUR" shows that the given mapping is followed even where guessing
  // would choose better.
  auto given = runCli("statement " + statementFile("bom-crlf-semicolon.csv") + " --date 0 --label 3 --amount=2 --json");
  ASSERT_EQ(given.code, 0) << given.err;
  json::Value doc = json::parse(given.out);
  EXPECT_EQ(doc.find("lines")->asArray()[0].find("libelle")->asString(), "EUR");

  auto text = runCli("statement " + statementFile("bom-crlf-semicolon.csv"));
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("Colonnes : 4 · Lues : 4 · Ignorées : 1\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Période : du 2024-03-05 au 2024-03-09\n"), std::string::npos) << text.out;
  // U+202F is the narrow no-break space between thousands. The escape takes exactly four hex
  // digits, so the 234 after it stays part of the amount.
  EXPECT_NE(text.out.find("2024-03-06  -1\u202F234,56 €  VIR SEPA \"Loyer\" mars\n"), std::string::npos) << text.out;

  // Nothing guessed: no mapping, no lines, no range.
  std::string dir = testing::TempDir();
  // The stream is a temporary, closed at the end of this statement, so the content is on disk
  // before the command reads it.
  std::ofstream(dir + "/unknown.csv") << "a;b\n05/03/2024;x;1\n";
  auto none = runCli("statement " + dir + "/unknown.csv --json");
  // Unrecognised columns are not an error for this command, which still shows the headers. The
  // reconcile command needs the lines and exits 1 on the same content.
  ASSERT_EQ(none.code, 0) << none.err;
  json::Value empty = json::parse(none.out);
  EXPECT_TRUE(empty.find("mapping")->isNull());
  EXPECT_TRUE(empty.find("range")->isNull());
  EXPECT_TRUE(empty.find("lines")->asArray().empty());
}

// The JSON leaves line by line, in chunks: whatever the file, it is exactly the text the
// writer gives for the same document, including a statement long enough to leave in
// several chunks with lines cut between them.
TEST(StatementCli, StreamedJsonIsTheWritersTextOfTheDocument) {
  std::string dir = testing::TempDir();
  {
    // The inner block closes the stream, and so flushes it, before any command opens the file.
    std::ofstream big(dir + "/long.csv");
    big << "Date;Libellé;Montant\n";
    // Days run from 01 to 28, with a zero added while i % 28 is below 9. Each label holds quotes,
    // a tab and a backslash, which JSON has to escape. Every seventh amount, starting with i = 0,
    // is "x" and cannot be read, so ignored lines are spread through the whole file.
    for (int i = 0; i < 30000; ++i)
      big << "2024-03-" << (i % 28 < 9 ? "0" : "") << (i % 28 + 1) << ";\"CB \"\"Café\"\" n°" << i << "\t\\\";" << (i % 7 == 0 ? "x" : "-1" + std::to_string(i % 97) + ",05") << "\n";
  }
  // Every line still pending: a statement whose list of lines is empty.
  std::ofstream(dir + "/all-pending.csv") << "Date;Libellé;Montant;State\n2024-03-05;CB CAFÉ;-3,50;PENDING\n";
  std::vector<std::string> files = {dir + "/long.csv", dir + "/all-pending.csv"};
  for (const char* name : {"tab-debit-credit.csv", "bom-crlf-semicolon.csv", "utf16le.csv", "cp1252-debit-credit.csv",
                           "ofx1-cp1252.ofx", "ofx2.ofx", "bank.qif", "camt053.xml"})
    files.push_back(statementFile(name));
  for (const std::string& file : files) {
    auto r = runCli("statement '" + file + "' --json");
    ASSERT_EQ(r.code, 0) << file << r.err;
    // Parsing and writing again must give back the same text, so a comma, indent or escape that
    // differs at a chunk border shows up. This checks the form only; a wrong value would survive
    // the round trip, which is why counts and the last label are checked below.
    EXPECT_EQ(r.out, json::write(json::parse(r.out)) + "\n") << file;
  }
  auto r = runCli("statement " + dir + "/long.csv --json");
  json::Value doc = json::parse(r.out);
  // 4 << 20 is 4,194,304 bytes. The size is asserted so that the file cannot shrink unnoticed to a
  // length that no longer needs several chunks.
  EXPECT_GT(r.out.size(), std::size_t(4) << 20);
  // The multiples of 7 from 0 to 29999 number 30000 / 7 + 1 = 4286 with integer division, the 1
  // being for i = 0. That leaves 25714 lines.
  EXPECT_EQ(doc.find("lines")->asArray().size(), 30000u - 30000u / 7 - 1);
  EXPECT_EQ(*doc.find("ignored"), json::Value(30000 / 7 + 1));
  // 29999 is not a multiple of 7, so the last row is kept, and it comes last because lines stay in
  // file order although the days start over every 28 rows. Its label must come back with the
  // doubled CSV quotes made single.
  EXPECT_EQ(doc.find("lines")->asArray().back().find("libelle")->asString(), "CB \"Café\" n°29999\t\\");
}

TEST(StatementCli, OfxQifAndCamtFilesGiveTheirLinesWithoutColumns) {
  // All four samples begin with the same operation, so one set of expectations serves every
  // format.
  const std::pair<const char*, const char*> cases[] = {
      {"ofx1-cp1252.ofx", "ofx"}, {"ofx2.ofx", "ofx"}, {"bank.qif", "qif"}, {"camt053.xml", "camt053"}};
  for (auto [name, format] : cases) {
    auto r = runCli("statement " + statementFile(name) + " --json");
    ASSERT_EQ(r.code, 0) << name << r.err;
    json::Value doc = json::parse(r.out);
    EXPECT_EQ(*doc.find("format"), json::Value(format)) << name;
    EXPECT_TRUE(doc.find("headers")->asArray().empty()) << name;
    EXPECT_TRUE(doc.find("mapping")->isNull()) << name;
    const json::Value& first = doc.find("lines")->asArray().at(0);
    EXPECT_EQ(*first.find("date"), json::Value("2024-03-05")) << name;
    EXPECT_EQ(*first.find("montant"), json::Value(-3.5)) << name;
    // Only the beginning is compared because a format may add more to the label: the OFX 2 sample
    // goes on with "04/03 PARIS", as the reconcile run below shows.
    EXPECT_TRUE(first.find("libelle")->asString().starts_with("CB CAFÉ DE LA GARE")) << name;
  }
  auto text = runCli("statement " + statementFile("camt053.xml"));
  ASSERT_EQ(text.code, 0) << text.err;
  // With no columns to count, the summary names the format instead. The output is cut before the
  // first 03-06 row, which keeps the header, the period and one operation.
  EXPECT_EQ(text.out.substr(0, text.out.find("  2024-03-06")),
            "Relevé CAMT.053 · Lues : 4 · Ignorées : 1\n"
            "Période : du 2024-02-29 au 2024-03-07\n"
            "  2024-03-05  -3,50 €  CB CAFÉ DE LA GARE\n");

  auto checked = runCli("reconcile " + statementFile("ledger-march.json") + " " + statementFile("ofx2.ofx") +
                        " --from 2024-03-01 --to 2024-03-31 --json");
  ASSERT_EQ(checked.code, 0) << checked.err;
  // A finding's id comes from the label read from the file, in lower case, so a change in how OFX
  // labels are put together would also change the ids of findings already saved.
  EXPECT_NE(checked.out.find("s:2024-03-05|-3.50|cb café de la gare 04/03 paris"), std::string::npos) << checked.out;
}

// A file of several accounts is read for one of them, and names the others.
TEST(StatementCli, SeveralAccountsReadOneAndNameTheOthers) {
  const std::string ofx = statementFile("two-accounts.ofx");
  // Without --compte the first account is read and the command still succeeds; the other accounts
  // are only listed.
  auto first = runCli("statement " + ofx + " --json");
  ASSERT_EQ(first.code, 0) << first.err;
  json::Value doc = json::parse(first.out);
  EXPECT_EQ(json::write(*doc.find("accounts")),
            json::write(json::parse(R"([{"id": "00012345601", "type": "CHECKING", "lines": 2},
                                        {"id": "00012345602", "type": "SAVINGS", "lines": 1},
                                        {"id": "4970XXXXXXXX1234", "type": "CREDITCARD", "lines": 1}])")));
  EXPECT_EQ(*doc.find("account"), json::Value("00012345601"));
  EXPECT_EQ(doc.find("lines")->asArray().size(), 2u);
  EXPECT_EQ(*doc.find("range")->find("to"), json::Value("2024-03-31"));  // the period the file states

  // An account can be chosen by its position, counted from 1, or by its id. Both values name the
  // card account here and must give the same output.
  for (const char* choice : {"3", "4970XXXXXXXX1234"}) {
    auto card = runCli("statement " + ofx + " --compte " + std::string(choice));
    ASSERT_EQ(card.code, 0) << card.err;
    // The accounts left out keep their own numbers, so the N shown can be passed back to --compte
    // as it is. The count is written in the singular for one operation.
    EXPECT_EQ(card.out.substr(0, card.out.find('\n') + 1),
              "Compte lu : 4970XXXXXXXX1234 · non lus : 1 = 00012345601 (CHECKING, 2 opérations) 2 = 00012345602 "
              "(SAVINGS, 1 opération) — choisir avec --compte N\n");
    EXPECT_NE(card.out.find("LIBRAIRIE"), std::string::npos);
    // A label from another account must not appear: mixing accounts would bring both sides of an
    // internal transfer into one check.
    EXPECT_EQ(card.out.find("VIR VERS LIVRET"), std::string::npos);
  }

  // The CSV's account column: the transfer between the two accounts shows one side only.
  auto csv = runCli("reconcile " + statementFile("ledger-march.json") + " " + statementFile("accounts.csv") +
                    " --from 2024-03-01 --to 2024-03-31 --compte 2");
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_NE(csv.out.find("Compte lu : 00012345602"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("VIR DEPUIS COMPTE"), std::string::npos) << csv.out;
  EXPECT_EQ(csv.out.find("VIR VERS LIVRET"), std::string::npos) << csv.out;

  // 9 is neither one of the three positions nor an id in the file. It counts as a wrong option,
  // hence exit 2, and the message lists the valid choices.
  auto unknown = runCli("statement " + ofx + " --compte 9");
  EXPECT_EQ(unknown.code, 2);
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // that the error begins with this text.
  EXPECT_EQ(unknown.err.rfind("Compte introuvable : 9 (comptes du fichier : 1 = 00012345601, 2 = 00012345602, 3 = "
                              "4970XXXXXXXX1234).", 0),
            0u)
      << unknown.err;
}

// What was skipped and how the dates were read, in the summary line.
TEST(StatementCli, SummarySaysWhatWasSkippedAndHowDatesWereRead) {
  auto qif = runCli("statement " + statementFile("day-or-month.qif"));
  ASSERT_EQ(qif.code, 0) << qif.err;
  // The note on day and month order is part of the exact line expected here; the pending sample
  // below has none.
  EXPECT_EQ(qif.out.substr(0, qif.out.find('\n') + 1), "Relevé QIF · Lues : 2 · Ignorées : 0 · dates lues jour/mois\n");
  auto pending = runCli("statement " + statementFile("pending-fr.csv"));
  ASSERT_EQ(pending.code, 0) << pending.err;
  // The pending operation is counted inside the ignored ones, not beside them: one ignored in all,
  // and that one is pending.
  EXPECT_EQ(pending.out.substr(0, pending.out.find('\n') + 1),
            "Colonnes : 4 · Lues : 1 · Ignorées : 1 (en attente : 1)\n");
}

// A file that cannot be read or checked exits 1; options called wrongly exit 2.
TEST(StatementCli, FailuresExitWithTheirCodeAndMessage) {
  std::string dir = testing::TempDir();
  // Spaces, a tab and line ends only: the file exists and is not zero bytes long, yet must be
  // refused as empty.
  std::ofstream(dir + "/blank.csv") << "\n  \r\n\t\n";
  std::ofstream(dir + "/unknown.csv") << "a;b\n05/03/2024;x;1\n";
  const std::string ledger = statementFile("ledger-march.json");
  const std::string csv = statementFile("bom-crlf-semicolon.csv");
  // message is the beginning of the expected error, so a case can stop before the parts that vary,
  // such as a path or a system error text.
  struct Case {
    std::string args;
    int code;
    std::string message;
  };
  // The column cases cover both sides of each rule: an amount given neither way, then both ways at
  // once. Column 4 of a file with 4 columns is refused because the numbers run from 0 to 3. A
  // directory given as the file is a read error, exit 1, like a missing file.
  const Case cases[] = {
      {"statement " + dir + "/blank.csv", 1, "Fichier vide ou format non reconnu.\n"},
      {"statement " + dir + "/missing.csv", 1, "Erreur de lecture : "},
      {"statement " + dir, 1, "Erreur de lecture : "},
      {"statement " + csv + " --date 0 --label 1", 2, "Donner --date, --label et --amount (ou --debit et --credit).\n"},
      {"statement " + csv + " --date 0 --label 1 --amount 2 --debit 2 --credit 3", 2, "Donner --date"},
      {"statement " + csv + " --date 4 --label 1 --amount 2", 2, "Colonne invalide pour --date : 4 (le fichier a 4 colonnes"},
      {"statement " + csv + " --date x --label 1 --amount 2", 2, "Colonne invalide pour --date : x"},
      {"statement " + csv + " --bogus 1", 2, "Option inconnue : --bogus."},
      {"statement " + statementFile("bank.qif") + " --date 0", 2, "Les options de colonnes ne valent que pour un relevé CSV"},
      {"statement " + statementFile("invest.qif"), 1, "Fichier QIF non pris en charge : type de compte « Invst »"},
      {"reconcile " + ledger + " " + csv + " --to 2024-03-31", 2, "Option manquante : --from DATE."},
      {"reconcile " + ledger + " " + csv + " --from 2024-04-01 --to 2024-03-31", 2, "Plage de dates invalide"},
      {"reconcile " + ledger + " " + dir + "/unknown.csv --from 2024-03-01 --to 2024-03-31", 1, "Colonnes non reconnues"},
      {"reconcile " + ledger + " " + dir + "/blank.csv --from 2024-03-01 --to 2024-03-31", 1,
       "Fichier vide ou format non reconnu.\n"},
      {"reconcile " + dir + "/none.json " + csv + " --from 2024-03-01 --to 2024-03-31", 1, "Erreur de lecture : "},
  };
  for (const Case& c : cases) {
    auto r = runCli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << "\n" << r.err;
    // Nothing may reach standard output on failure, so a program reading the JSON never receives
    // part of a document.
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST(ReconcileCli, FindingsOfTheLedgerAgainstTheStatement) {
  const std::string args = statementFile("ledger-march.json") + " " + statementFile("bom-crlf-semicolon.csv") +
                           " --from 2024-03-01 --to 2024-03-31";
  auto r = runCli("reconcile " + args + " --json");
  ASSERT_EQ(r.code, 0) << r.err;
  json::Value doc = json::parse(r.out);
  std::vector<std::string> ids;
  // Here the document is the list of findings itself, not an object holding it.
  for (const json::Value& f : doc.asArray()) {
    ids.push_back(f.find("id")->asString());
    // The command line gives no time to compare with, so only the length of the timestamp is
    // checked.
    EXPECT_EQ(f.find("updatedAt")->asString().size(), 24u);  // 2024-04-01T10:00:00.000Z
  }
  // The rent is a near match: -1234.56 against -1200.00 on the same day, 34.56 / 1234.56 = 0.03.
  // Two of the four lines read give findings; the other two are matched and leave none. The order
  // is the one the library gives, by kind.
  EXPECT_EQ(ids, (std::vector<std::string>{"m:2024-03-06|-1234.56|vir sepa \"loyer\" mars:t-loyer",
                                           "s:2024-03-09|-45.00|prélèvement edf", "b:t-cinema"}));

  auto text = runCli("reconcile " + args);
  ASSERT_EQ(text.code, 0) << text.err;
  // One row for each finding, in the same order as the JSON. Only a different amount needs both
  // sides, so that row shows the bank's figure and then the app's with its description and date.
  EXPECT_EQ(text.out,
            "3 incohérences à traiter\n"
            "🟡 Montant différent · 2024-03-06 · VIR SEPA \"Loyer\" mars : banque -1\u202F234,56 € · app "
            "-1\u202F200,00 € (Loyer mars, 2024-03-06)\n"
            "🟠 Dans le relevé, absente de l'app · 2024-03-09 · Prélèvement EDF · -45,00 €\n"
            "🔵 Dans l'app, absente du relevé · 2024-03-15 · Cinéma · -9,00 €\n");

  // args already holds --from and --to for March, so this also shows that a repeated option takes
  // its last value: with the whole month the three findings would still be there. The range leaves
  // out 03-06, 03-09 and 03-15, the days of those findings.
  auto clean = runCli("reconcile " + args + " --date 0 --label 1 --amount 2 --from 2024-03-07 --to 2024-03-08");
  ASSERT_EQ(clean.code, 0) << clean.err;
  EXPECT_EQ(clean.out, "Mois contrôlé ✓ — aucune incohérence.\n");
}

}  // namespace
}  // namespace fendix
