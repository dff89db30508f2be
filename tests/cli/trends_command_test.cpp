/*
 * Checks the trends command against figures obtained by other routes: the stats command cycle by
 * cycle, the same ledger imported into a vault folder, and small sums that can be done by hand.
 * The JSON form is compared member by member, and the readable table by its rows, their order and
 * their width in characters. Bad cycle counts have to end as usage errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json_value.h"
#include "tests/support/run_cli.h"

namespace {

using fendix::test::runCli;
namespace json = fendix::json;

std::string data(const std::string& name) { return std::string(FENDIX_TEST_DATA_DIR) + "/" + name; }

// The key has to be present, as the result of find is dereferenced unchecked. The reference points
// into `v`, which must outlive it; hence the parsed documents below are kept in named variables.
const json::Value& at(const json::Value& v, std::string_view key) { return *v.find(key); }

// Checked against `stats`, the dashboard's own figures, cycle by cycle.
TEST(CliTrends, EachCycleCarriesTheFiguresOfItsStats) {
  auto r = runCli("trends " + data("odd-ledger.json") + " --cycles 3 --json");
  ASSERT_EQ(r.code, 0) << r.err;
  json::Value trends = json::parse(r.out);
  const json::Array& cycles = at(trends, "cycles").asArray();
  ASSERT_EQ(cycles.size(), 3u);
  const char* expected[] = {"2024 février", "2024 mars", "2024 avril"};  // oldest first
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Value& c = cycles[i];
    // An assertion that stops the test, because the stats run below asks for the cycle by this
    // name.
    ASSERT_EQ(at(c, "cycle").asString(), expected[i]);
    auto s = runCli("stats " + data("odd-ledger.json") + " --cycle '" + expected[i] + "' --json");
    json::Value stats = json::parse(s.out);
    for (const char* key : {"revenus", "depenses", "epargneNette", "tauxEpargne"})
      EXPECT_EQ(at(c, key), at(stats, key)) << expected[i] << " " << key;
    const json::Array& paniers = at(c, "paniers").asArray();
    const json::Array& budget = at(stats, "budget").asArray();
    ASSERT_EQ(paniers.size(), 4u);
    for (std::size_t b = 0; b < 4; ++b) {
      EXPECT_EQ(at(paniers[b], "panier"), at(budget[b], "panier"));
      EXPECT_EQ(at(paniers[b], "reel"), at(budget[b], "reel"));
      // The same target amount goes by two names, "cible" here and "cibleEur" in stats.
      EXPECT_EQ(at(paniers[b], "cible"), at(budget[b], "cibleEur"));
      // The fourth member is "part", the basket's share, which stats is not asked about here; the
      // count catches any member added or lost.
      EXPECT_EQ(paniers[b].asObject().size(), 4u);
    }
  }
}

std::size_t columns(const std::string& s) {
  std::size_t n = 0;
  // Counts characters rather than bytes by leaving out UTF-8 continuation bytes (10xxxxxx): "é" is
  // two bytes and "€" three, yet each adds 1. The table's widths could not be compared by size().
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(CliTrends, ReadsAVaultFolderAndLinesUpItsTable) {
  std::filesystem::path vault = std::filesystem::path(testing::TempDir()) / "coffre-tendances";
  // Clears what an earlier run may have left, so the vault holds this one import only.
  std::filesystem::remove_all(vault);
  std::filesystem::create_directories(vault);
  std::ofstream(vault / ".fendix") << "1";
  ASSERT_EQ(runCli("import-json " + vault.string() + " " + data("odd-ledger.json")).code, 0);
  // The source must not show in the result: folder and file give the same JSON to the byte.
  EXPECT_EQ(runCli("trends " + vault.string() + " --json").out, runCli("trends " + data("odd-ledger.json") + " --json").out);

  auto r = runCli("trends " + vault.string());
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line, title, blank;
  std::getline(lines, title);
  EXPECT_EQ(title, "Tendances sur 3 cycles, du plus ancien au plus récent (paniers en % des entrées)");
  std::getline(lines, blank);
  std::vector<std::string> table;
  while (std::getline(lines, line)) table.push_back(line);
  ASSERT_EQ(table.size(), 5u);  // header, three cycles, targets
  EXPECT_EQ(table[0].rfind("Cycle", 0), 0u);
  EXPECT_EQ(table[2].rfind("2024 mars", 0), 0u);
  // Thousands are set apart by a narrow no-break space, U+202F, so a plain space in the expected
  // text would not match.
  EXPECT_NE(table[2].find("2\u202f000 €"), std::string::npos) << table[2];
  EXPECT_EQ(table[4].rfind("Cible", 0), 0u);
  for (const std::string& row : table) EXPECT_EQ(columns(row), columns(table[0])) << row;  // right-aligned last column
}

// Without positive income a basket has no share of it: "—" in the table, null in JSON.
TEST(CliTrends, SharesWithoutPositiveIncomeAreDashes) {
  std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "sans-revenus.json";
  // February has no income, March a negative one (-100), and April 1000 against 175 spent, so only
  // April can give shares.
  std::ofstream(file) << R"({"transactions":[
    {"id":"a","date":"2024-02-01","cycle":"2024 février","description":"x","montant":-1596.64,"panier":"Besoin"},
    {"id":"b","date":"2024-03-01","cycle":"2024 mars","description":"x","montant":-100,"panier":"Revenus"},
    {"id":"c","date":"2024-03-02","cycle":"2024 mars","description":"x","montant":-1008,"panier":"Besoin"},
    {"id":"d","date":"2024-04-01","cycle":"2024 avril","description":"x","montant":1000,"panier":"Revenus"},
    {"id":"e","date":"2024-04-02","cycle":"2024 avril","description":"x","montant":-175,"panier":"Besoin"}],
    "config":{"cibles":{"Besoin":17.5,"Envie":30,"Développement":20,"Épargne":32.5}}})";
  auto r = runCli("trends " + file.string() + " --json");
  ASSERT_EQ(r.code, 0) << r.err;
  json::Value trends = json::parse(r.out);
  const json::Array& cycles = at(trends, "cycles").asArray();
  ASSERT_EQ(cycles.size(), 3u);
  for (std::size_t c : {0, 1})
    for (const json::Value& basket : at(cycles[c], "paniers").asArray()) EXPECT_TRUE(at(basket, "part").isNull());
  // 175 / 1000 is 17.5 %, which is exact in a double and can be compared without a tolerance.
  EXPECT_EQ(at(at(cycles[2], "paniers").asArray()[0], "part").asNumber(), 17.5);

  r = runCli("trends " + file.string());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("17,5%"), std::string::npos) << r.out;  // the target, with its decimal
  std::istringstream lines(r.out);
  std::string line;
  int dashed = 0;
  while (std::getline(lines, line)) {
    // April is passed over since its baskets do have shares.
    if (!line.starts_with("2024 février") && !line.starts_with("2024 mars")) continue;
    ++dashed;
    EXPECT_EQ(std::count(line.begin(), line.end(), '%'), 1) << line;  // the savings rate only
    std::size_t dashes = 0;
    // The search resumes one byte on; that lands inside the three-byte dash, where no new match
    // can begin, so each dash counts once.
    for (std::size_t at = line.find("—"); at != std::string::npos; at = line.find("—", at + 1)) ++dashes;
    EXPECT_EQ(dashes, 4u) << line;
  }
  // Without this the test would pass if neither row were found, since the checks above would never
  // run.
  EXPECT_EQ(dashed, 2);
}

TEST(CliTrends, BadCountsAreUsageErrors) {
  // Zero, a word, a negative number and a missing value all have to exit 2, with the message on
  // the error output only.
  for (const char* bad : {"--cycles 0", "--cycles douze", "--cycles -3", "--cycles"}) {
    auto r = runCli("trends " + data("odd-ledger.json") + " " + bad);
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_TRUE(r.out.empty()) << bad;
    EXPECT_FALSE(r.err.empty()) << bad;
  }
}

}  // namespace
