/*
 * Pins the text form of a vault without touching a backend: labels become cycle file names, a
 * StoreState becomes an ordered set of named texts, and those texts become a state again. The
 * encoding tests compare exact text, so a changed space or member order fails them. The decoding
 * tests mostly start from an encoded sampleState and damage one file, to separate what takes a
 * default from what must raise an error. The last tests cover the marker, whose number decides
 * whether a vault is migrated before it is decoded.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/make_transaction.h"
#include "vault/store_format.h"

namespace fendix {
namespace {

using test::make;
using test::Tx;

TEST(CycleFileKey, FollowsTheMonthNamesElseTheReducedLabel) {
  struct Case {
    const char* label;
    const char* key;
  };
  // Case and accents are folded before the month is looked up, so "FÉVRIER" and "Aout" both match.
  // The whole folded word must match: "maïs" folds to "mais", which is not "mai", so the label
  // falls back to its reduced form. There, each run of white space becomes one hyphen, and the
  // ends are not trimmed.
  const Case cases[] = {
      {"2024 mars", "2024-03"},
      {"2024 août", "2024-08"},
      {"2024 Aout", "2024-08"},
      {"2025 décembre", "2025-12"},
      {"2024 FÉVRIER", "2024-02"},
      {"2024\u00a0\tjuin", "2024-06"},         // any white space between year and month
      {"Budget 2024 mai", "2024-05"},          // the first four digits followed by a word
      {"12345 mars", "2345-03"},               // the last four digits before the space
      {"2024 marsupial", "2024-marsupial"},    // the run of letters must be the month name
      {"2024 mars2", "2024-03"},               // the run of letters ends at the digit
      {"2024 maïs", "2024-mais"},
      {"Vacances été", "vacances-ete"},
      {"  Plusieurs   espaces ", "-plusieurs-espaces-"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cycleFileKey(c.label), c.key) << c.label;
  // An empty label is legal and still gives a usable path, because the key is placed between the
  // folder and the extension without a check for emptiness.
  EXPECT_EQ(cycleFilePath(cycleFileKey("")), "cycles/.json");
}

// A label from another device or an import names a file directly inside "cycles".
TEST(CycleFileKey, NeverLeavesTheCyclesFolder) {
  const char* labels[] = {"../../etc/passwd", "..\\..\\x", "a/b", "..", "x\x01y\x7f", "C:\\Windows", "...."};
  for (const char* label : labels) {
    std::string key = cycleFileKey(label);
    EXPECT_EQ(key.find('/'), std::string::npos) << label;
    EXPECT_EQ(key.find('\\'), std::string::npos) << label;
    EXPECT_EQ(key.find(".."), std::string::npos) << label;
    // The loop variable is unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
    // char and fail the comparison although they are allowed.
    for (unsigned char c : key) EXPECT_GE(c, 0x20) << label;
  }
  // A separator is replaced by one underscore, not dropped, so the parts of the label stay apart.
  EXPECT_EQ(cycleFileKey("a/b"), "a_b");
  std::string longKey = cycleFileKey(std::string(300, 'e') + "é");
  EXPECT_LE(longKey.size(), kMaxCycleKeyBytes);
  // The euro sign takes three bytes, so the label has 199 + 3 = 202 bytes and is over the limit.
  // The whole sign goes, which leaves 199 bytes and no broken UTF-8 sequence at the end of the
  // file name.
  EXPECT_EQ(cycleFileKey(std::string(199, 'x') + "€"), std::string(199, 'x'));  // cut between characters
}

// The order a, b, c matters: a and c share the March file while b, though dated 28 March, belongs
// to the April cycle. A round trip therefore changes the list order to a, c, b. The configuration
// is left at its defaults and the findings are left empty.
StoreState sampleState() {
  StoreState s;
  s.meta = StoreMeta{"s1", "2024-01-01T00:00:00.000Z", "d1", "2024-01-02T00:00:00.000Z", {}};
  s.configUpdatedAt = "2024-01-03T00:00:00.000Z";
  s.importedHashes = json::Array{"2024-03-01|-12.50|café"};
  s.transactions.push_back(make(Tx{.id = "a", .date = "2024-03-01", .montant = -12.5, .description = "Café"}));
  s.transactions.push_back(make(Tx{.id = "b", .date = "2024-03-28", .montant = 2000, .panier = "Revenus"}));
  Transaction c = make(Tx{.id = "c", .date = "2024-03-02", .montant = -3, .sousCategorie = "Transport"});
  // Deleting sets a stamp and keeps the record in the list, so that the deletion itself is stored.
  c.setDeletedAt("2024-03-11T00:00:00.000Z");
  s.transactions.push_back(c);
  return s;
}

TEST(EncodeStore, WritesEveryFileInOrderAndLayout) {
  VaultFiles files = encodeStore(sampleState());
  std::vector<std::string> paths;
  for (const auto& e : files.entries()) paths.push_back(e.first);
  // Comparing whole vectors checks the order as well as the presence of the files: the fixed files
  // come first, then the cycle files.
  EXPECT_EQ(paths, (std::vector<std::string>{".fendix", "meta.json", "config.json", "imported-hashes.json",
                                             "reconcile.json", "cycles/2024-03.json", "cycles/2024-04.json"}));
  EXPECT_EQ(*files.find(".fendix"), "1");
  EXPECT_EQ(*files.find("meta.json"),
            "{\n  \"storeId\": \"s1\",\n  \"createdAt\": \"2024-01-01T00:00:00.000Z\",\n  \"lastDevice\": \"d1\",\n"
            "  \"lastWriteAt\": \"2024-01-02T00:00:00.000Z\"\n}");
  // The targets are the defaults, since sampleState sets none. The stamp is taken from
  // configUpdatedAt, which the state holds apart from the configuration value.
  EXPECT_EQ(*files.find("config.json"),
            "{\n  \"cibles\": {\n    \"Besoin\": 35,\n    \"Envie\": 20,\n    \"Développement\": 10,\n    \"Épargne\": 35\n"
            "  },\n  \"updatedAt\": \"2024-01-03T00:00:00.000Z\"\n}");
  EXPECT_EQ(*files.find("imported-hashes.json"), "[\n  \"2024-03-01|-12.50|café\"\n]");
  // An empty list is still written as a file.
  EXPECT_EQ(*files.find("reconcile.json"), "[]");
  // Two records of one cycle around one of another end in one file, in list order;
  // tombstones are written like the other records.
  EXPECT_EQ(*files.find("cycles/2024-03.json"), R"([
  {
    "id": "a",
    "date": "2024-03-01",
    "cycle": "2024 mars",
    "description": "Café",
    "montant": -12.5,
    "panier": "Besoin",
    "sousCategorie": "",
    "updatedAt": "2024-03-10T10:00:00.000Z"
  },
  {
    "id": "c",
    "date": "2024-03-02",
    "cycle": "2024 mars",
    "description": "Mouvement",
    "montant": -3,
    "panier": "Besoin",
    "sousCategorie": "Transport",
    "updatedAt": "2024-03-10T10:00:00.000Z",
    "deletedAt": "2024-03-11T00:00:00.000Z"
  }
])");
  EXPECT_FALSE(encodeStore(StoreState{}).find("cycles/.json"));  // no transactions, no cycle file
}

// Members this program does not know must survive a decode and encode, or a device that lacks them
// would erase them from the vault. The configuration is the exception: "theme" is dropped.
TEST(EncodeStore, KeepsUnknownMembersOfRecordsConfigAndMeta) {
  StoreState s;
  s.config = BudgetConfig{json::parse(R"({"cibles":{"Besoin":50},"theme":"x"})")};
  // Known members that are absent become empty strings and are written out. The unknown "note"
  // moves behind them although it came first in the input.
  s.meta = storeMetaFromJson(json::parse(R"({"note":1,"storeId":"s"})"));
  s.transactions = transactionsFromJson(json::parse(R"([{"id":"q","cycle":"2024 mars","extra":[1]}])"));
  StoreState back = decodeStore(encodeStore(s));
  EXPECT_EQ(json::write(storeMetaToJson(back.meta)),
            "{\n  \"storeId\": \"s\",\n  \"createdAt\": \"\",\n  \"lastDevice\": \"\",\n  \"lastWriteAt\": \"\",\n"
            "  \"note\": 1\n}");
  // Unlike the meta, a record keeps absent members absent: no empty date or amount is added.
  EXPECT_EQ(json::write(transactionToJson(back.transactions.at(0))),
            "{\n  \"id\": \"q\",\n  \"cycle\": \"2024 mars\",\n  \"extra\": [\n    1\n  ]\n}");
  // The vault's configuration holds the targets only.
  EXPECT_EQ(json::write(back.config.value), "{\n  \"cibles\": {\n    \"Besoin\": 50\n  }\n}");
}

TEST(DecodeStore, RoundTripsAState) {
  StoreState s = sampleState();
  s.reconcile.push_back(ReconcileItem{"b:a", "missing-bank", std::nullopt, "a", "2024-03-05T00:00:00.000Z",
                                      "2024-03-06T00:00:00.000Z", {}});
  StoreState back = decodeStore(encodeStore(s));
  EXPECT_EQ(back.version, 1);
  EXPECT_EQ(back.meta, s.meta);
  EXPECT_EQ(back.configUpdatedAt, s.configUpdatedAt);
  EXPECT_EQ(back.config.value, s.config.value);
  EXPECT_EQ(back.importedHashes, s.importedHashes);
  EXPECT_EQ(back.reconcile, s.reconcile);
  // The records are checked by position rather than against the original list, because decoding
  // joins them file by file.
  ASSERT_EQ(back.transactions.size(), 3u);
  EXPECT_EQ(back.transactions[0].id, "a");
  EXPECT_EQ(back.transactions[1].id, "c");  // file order: the March file first
  EXPECT_EQ(back.transactions[2].id, "b");
  // The decoded state is already in file order, so one more round trip must change nothing.
  EXPECT_EQ(encodeStore(back), encodeStore(decodeStore(encodeStore(back))));
}

TEST(DecodeStore, MissingFilesTakeTheirDefaults) {
  VaultFiles onlyMarker;
  onlyMarker.append(".fendix", "1");
  StoreState s = decodeStore(onlyMarker);
  EXPECT_TRUE(s.transactions.empty());
  EXPECT_EQ(s.config.value, BudgetConfig::defaults().value);
  EXPECT_EQ(s.configUpdatedAt, kTimeZero);
  EXPECT_TRUE(s.importedHashes.empty());
  EXPECT_TRUE(s.reconcile.empty());
  EXPECT_EQ(s.meta, StoreMeta{});
  // With no file at all, not even a marker, the version is still 1.
  EXPECT_EQ(decodeStore(VaultFiles{}).version, 1);

  VaultFiles odd;
  odd.append(".fendix", "2");
  odd.append("config.json", R"({"autre": 1})");  // no targets: empty, not the defaults; no stamp: time zero
  odd.append("meta.json", "");                     // an empty file counts as missing
  odd.append("cycles/notes.txt", "pas du JSON");   // not a cycle file
  s = decodeStore(odd);
  EXPECT_EQ(s.version, 2);
  EXPECT_EQ(json::write(s.config.value), "{\n  \"cibles\": {}\n}");
  EXPECT_EQ(s.configUpdatedAt, kTimeZero);
  EXPECT_EQ(s.meta, StoreMeta{});
}

TEST(DecodeStore, FailsOnAnyUnreadableFile) {
  // An empty text is an error for a cycle file, though it counts as missing for meta.json.
  // Treating it as missing would silently lose a month of records.
  const std::pair<const char*, const char*> bad[] = {
      {"meta.json", "{"}, {"config.json", "nul"}, {"imported-hashes.json", "[1,]"},
      {"reconcile.json", "x"}, {"cycles/2024-03.json", "[{]"}, {"cycles/2024-04.json", ""},
      // valid JSON, but a cycle file holds a list of movements
      {"cycles/2024-05.json", "{}"}, {"cycles/2024-06.json", " null"}, {"cycles/2024-07.json", "1"},
      {"cycles/2024-08.json", "\"[]\""}, {"cycles/2024-09.json", "{\"transactions\": []}"},
  };
  for (const auto& [path, text] : bad) {
    // Each case starts from a fresh, valid set, so the one damaged file is the only possible
    // cause. Setting a path that is not there yet, such as May, adds it.
    VaultFiles files = encodeStore(sampleState());
    files.set(path, text);
    EXPECT_THROW(decodeStore(files), json::ParseError) << path;
  }
  VaultFiles notAList = encodeStore(sampleState());
  notAList.set("cycles/2024-05.json", "{}");
  try {
    decodeStore(notAList);
    ADD_FAILURE() << "a cycle file holding an object was read";
  } catch (const json::ParseError& e) {
    EXPECT_STREQ(e.what(), "cycles/2024-05.json : pas une liste de mouvements");
  }
  VaultFiles spaced = encodeStore(sampleState());
  // The check for a list has to skip all JSON white space, line ends included, before it looks for
  // the bracket.
  spaced.set("cycles/2024-05.json", " \r\n\t[]");
  EXPECT_NO_THROW(decodeStore(spaced));
}

// Seven cycle files of different sizes, decoded in any number of shares, in any order.
TEST(CycleFilesDecoding, JoinsSharesInFileOrderAndRaisesTheFirstFilesFailure) {
  StoreState s = sampleState();
  for (int i = 0; i < 40; ++i) {
    // Since 5 and 7 share no factor, the month runs through 1, 6, 4, 2, 7, 5, 3 and repeats.
    // Neighbouring records thus land in different files, and the files get five or six records
    // each.
    std::string month = std::to_string(1 + (i * 5) % 7);
    s.transactions.push_back(make({.id = "m" + std::to_string(i), .date = "2023-0" + month + "-0" + std::to_string(1 + i % 9)}));
  }
  const VaultFiles files = encodeStore(s);
  const VaultFiles whole = encodeStore(decodeStore(files));
  // The set is passed by mutable reference because the ReleaseTexts form empties texts in it. The
  // cast to const selects the form that leaves them alone.
  auto decodeInShares = [](VaultFiles& f, std::size_t shares, bool release) {
    CycleFilesDecoding cycles = release ? CycleFilesDecoding(f, shares, CycleFilesDecoding::ReleaseTexts{})
                                        : CycleFilesDecoding(static_cast<const VaultFiles&>(f), shares);
    // Shares run from last to first, so a result that depended on completion order would show. All
    // of them must have run before decodeStore joins them.
    for (std::size_t k = cycles.shares(); k-- > 0;) cycles.decodeShare(k);
    return decodeStore(f, cycles);
  };
  for (std::size_t shares : {1, 2, 3, 5, 20}) {
    // The decoding that keeps the texts has to come first: after the releasing one, this copy has
    // no cycle text left to decode.
    VaultFiles copy = files;
    EXPECT_EQ(encodeStore(decodeInShares(copy, shares, false)), whole) << shares;
    EXPECT_EQ(encodeStore(decodeInShares(copy, shares, true)), whole) << shares;
    for (const VaultFiles::Entry& e : copy.entries())  // the cycle files' texts are freed, the others kept
      EXPECT_EQ(e.second.empty(), isCycleFilePath(e.first)) << e.first;

    VaultFiles broken = files;
    std::vector<std::string> cyclePaths;
    for (const VaultFiles::Entry& e : files.entries())
      if (isCycleFilePath(e.first)) cyclePaths.push_back(e.first);
    ASSERT_GE(cyclePaths.size(), 7u);
    // Two files fail in different ways. Where they lie in different shares, the later file is
    // decoded first, so its failure must be held back until the join can pick the earlier file's.
    broken.set(cyclePaths[2], "{}");
    broken.set(cyclePaths[5], "[");
    try {
      decodeInShares(broken, shares, false);
      ADD_FAILURE() << "broken files were read";
    } catch (const json::ParseError& e) {
      EXPECT_EQ(e.what(), cyclePaths[2] + " : pas une liste de mouvements") << shares;
    }
  }
}

TEST(MigrateFiles, RaisesOlderMarkersOnly) {
  struct Case {
    std::optional<std::string> marker;
    bool changed;
    std::string after;
  };
  // A marker is raised when its number is not at least 1. NaN must count as old too, which a plain
  // "less than 1" test would miss, since that is false for NaN. Markers that pass keep their exact
  // text, spaces included.
  const Case cases[] = {
      {"1", false, "1"},   {"2", false, "2"},   {"1.5", false, "1.5"}, {" 3 ", false, " 3 "},
      {"0", true, "1"},    {"", true, "1"},     {"abc", true, "1"},    {"-1e300", true, "1"},
      {"0.5", true, "1"},  {std::nullopt, true, "1"},
  };
  for (const Case& c : cases) {
    VaultFiles files;
    files.append("meta.json", "{}");
    if (c.marker) files.append(".fendix", *c.marker);
    files.append("cycles/2024-03.json", "[]");
    Migration m = migrateFiles(files);
    EXPECT_EQ(m.changed, c.changed) << c.marker.value_or("(none)");
    EXPECT_EQ(*m.files.find(".fendix"), c.after);
    // A marker that existed keeps its place; a missing one is added last.
    std::size_t markerAt = c.marker ? 1 : 2;
    EXPECT_EQ(m.files.entries()[markerAt].first, ".fendix");
    EXPECT_EQ(m.files.size(), 3u);
  }
}

TEST(MarkerNumber, ReadsTheTextAsJavaScriptsNumberDoes) {
  EXPECT_EQ(markerNumber("1"), 1);
  EXPECT_EQ(markerNumber(" 2\n"), 2);
  EXPECT_EQ(markerNumber(""), 0);
  EXPECT_EQ(markerNumber("0x10"), 16);
  EXPECT_EQ(markerNumber("1e3"), 1000);
  EXPECT_EQ(markerNumber("-Infinity"), -INFINITY);
  // C's own number parsing accepts "inf", "nan" and "0x1p3", and stops quietly after the 1 of
  // "1a", so it cannot be used unguarded here. The check is isnan because NaN never equals itself.
  for (const char* nan : {"abc", "1a", "inf", "nan", "0x", "--1", "1e", "0x1p3"}) EXPECT_TRUE(std::isnan(markerNumber(nan))) << nan;
}

}  // namespace
}  // namespace fendix
