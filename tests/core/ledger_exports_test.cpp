/*
 * Compares whole strings for what leaves the ledger and what comes back: the CSV text, the export
 * file names, the JSON snapshot and the messages of a failed import. Because the comparison covers
 * the entire text, separators, line ends and no-break spaces all count. Most movements come from
 * make; one is read from JSON because only that way can its members have the wrong type. The last
 * test checks the order of history rows, which historyOrder gives as positions in the list.
 */
#include <gtest/gtest.h>

#include "core/ledger_exports.h"
#include "core/ledger_snapshot.h"
#include "tests/support/make_transaction.h"

namespace fendix {
namespace {

using test::make;

TEST(CsvExport, QuotesOnlyWhatNeedsIt) {
  // A movement with a deletion date is left out of the CSV: its description appears nowhere in the
  // expected text.
  Transaction deleted = make({.id = "x", .description = "Effacé"});
  deleted.setDeletedAt("2024-03-10T10:00:00.000Z");
  std::vector<Transaction> list = {
      make({.montant = -1234.5, .panier = "Besoin", .sousCategorie = "Logement", .description = "Dîner \"maison\"; 2e"}),
      make({.montant = 12, .panier = "Revenus", .description = "ligne\nsuivante\r"}),
      deleted,
      transactionFromJson(json::parse(R"({"date":"2024-03-01","montant":"12","description":5})")),
  };
  // Rows are joined by line feeds with none after the last. A cell is quoted for a quote, a
  // semicolon or a line break, and inner quotes are doubled. The last row comes from wrong-typed
  // members and has no cycle, so those cells stay empty.
  EXPECT_EQ(buildCsvExport(list),
            "Date;Cycle mensuel;Description;Montant;Panier;Sous-catégorie\n"
            "2024-03-10;2024 mars;\"Dîner \"\"maison\"\"; 2e\";-1\u202F234,50 €;Besoin;Logement\n"
            "2024-03-10;2024 mars;\"ligne\nsuivante\r\";12,00 €;Revenus;\n"
            "2024-03-01;;;;;");
  EXPECT_EQ(buildCsvExport({}), "Date;Cycle mensuel;Description;Montant;Panier;Sous-catégorie");
}

TEST(ExportNames, CarryTodaysDate) {
  EXPECT_EQ(csvExportFileName("2024-03-27"), "transactions-2024-03-27.csv");
  EXPECT_EQ(jsonExportFileName("2024-03-27"), "zizeva-zerova-2024-03-27.json");
}

TEST(JsonExport, SnapshotLayoutKeepsTombstonesAndUnknownMembers) {
  // The text must be a fixed point of reading and writing. The second record shows that absent
  // members are not filled in, and zz stays ahead of id.
  const std::string text =
      "{\n  \"version\": 1,\n  \"transactions\": [\n    {\n      \"id\": \"a\",\n      \"date\": \"2024-03-01\",\n"
      "      \"cycle\": \"2024 mars\",\n      \"description\": \"Café ☕\",\n      \"montant\": -2.5,\n"
      "      \"panier\": \"Envie\",\n      \"sousCategorie\": \"\",\n      \"updatedAt\": \"2024-03-01T08:00:00.000Z\",\n"
      "      \"deletedAt\": \"2024-03-01T08:00:00.000Z\"\n    },\n    {\n      \"zz\": [],\n      \"id\": \"b\"\n    }\n"
      "  ],\n  \"config\": {\n    \"cibles\": {\n      \"Besoin\": 50\n    },\n    \"theme\": \"x\"\n  },\n"
      "  \"importedHashes\": [\n    \"2024-03-01|-2.50|cafe\"\n  ]\n}";
  EXPECT_EQ(serializeSnapshot(parseSnapshotJson(text)), text);
}

TEST(JsonImport, ReadingRules) {
  LedgerSnapshot s = parseSnapshotJson(R"({"transactions":[]})");
  EXPECT_TRUE(s.transactions.empty());
  EXPECT_EQ(s.config.target("Envie"), 20);
  EXPECT_TRUE(s.importedHashes.empty());
  // Wrong types do not fail the import: the version falls back to 1, the config to its defaults,
  // the hashes to none, while the bare 1 still counts as a record.
  s = parseSnapshotJson(R"({"version":"2","transactions":[1],"config":null,"importedHashes":{}})");
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(s.transactions.size(), 1u);
  EXPECT_EQ(s.config.target("Besoin"), 35);
  EXPECT_TRUE(s.importedHashes.empty());
  for (const char* bad : {"[]", "3", "null", "{}", R"({"transactions":{}})"}) {
    try {
      parseSnapshotJson(bad);
      // These texts are valid JSON, so both a normal return and a ParseError are failures here.
      ADD_FAILURE() << bad;
    } catch (const json::ParseError&) {
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Format JSON invalide : « transactions » manquant.");
    }
  }
  EXPECT_THROW(parseSnapshotJson("{transactions"), json::ParseError);
}

// A file that cannot be imported is named, with the line of a JSON fault (counted in the
// whole file, wherever the reader stood), or with the reader's message.
TEST(LedgerSnapshotReader, ImportFailureNamesTheFileAndTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "sauvegarde.json, ligne 1 : JSON invalide"},
      {"{\n  \"transactions\": [\n    {,\n  ]\n}", "sauvegarde.json, ligne 3 : JSON invalide"},
      {"{\"version\": 1,\n\"transactions\": [\n{\"id\": \"a\"},\n{\"id\": \"b\",}\n]}", "sauvegarde.json, ligne 4 : JSON invalide"},
      {"{\"transactions\": []}\n\nx", "sauvegarde.json, ligne 3 : JSON invalide"},
      {"[]", "sauvegarde.json : Format JSON invalide : « transactions » manquant."},
  };
  for (const auto& [text, said] : cases) {
    try {
      parseSnapshotJson(text);
      ADD_FAILURE() << text;
    } catch (const std::exception& e) {
      EXPECT_EQ(importFailureText("sauvegarde.json", e), said) << text;
    }
  }
}

TEST(HistoryOrder, KeysDirectionsAndTieBreaks) {
  std::vector<Transaction> list = {
      make({.id = "a", .date = "2024-03-02", .montant = -50}),
      make({.id = "b", .date = "2024-03-01", .montant = 50}),
      make({.id = "c", .date = "2024-03-02", .montant = 10}),
      make({.id = "d", .date = "2024-03-02", .montant = -50}),
  };
  auto ids = [&](HistoryOrder o) {
    std::string s;
    for (std::size_t i : historyOrder(list, o)) s += list[i].id;
    return s;
  };
  HistoryOrder first;
  // Newest date first; on equal dates the later position in the list comes first, hence d, c, a.
  EXPECT_EQ(ids(first), "dcab");
  EXPECT_EQ(ids(first.choose(HistoryKey::Date)), "bacd");
  HistoryOrder byAmount = first.choose(HistoryKey::Montant);
  EXPECT_EQ(byAmount.direction, SortDirection::Descending);
  // Amounts compare by size without their sign: a, b and d tie at 50 and c is last with 10. The
  // tie goes to the later date, then to the later position. Choosing the same key again reverses
  // the whole order, ties included.
  EXPECT_EQ(ids(byAmount), "dabc");
  EXPECT_EQ(ids(byAmount.choose(HistoryKey::Montant)), "cbad");
}

}  // namespace
}  // namespace fendix
