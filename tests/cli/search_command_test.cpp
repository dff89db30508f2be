/*
 * Checks the search command on the sample ledger through the built program, once as JSON over a
 * table of filters and once as the readable list. The cases fix how text is matched (accents and
 * case ignored, amounts searchable as they are displayed), that filters combine, and that results
 * come newest first with their count and total.
 */
#include <gtest/gtest.h>

#include "core/json_value.h"
#include "tests/support/run_cli.h"

namespace {

using fendix::test::runCli;

std::string data(const std::string& name) { return std::string(FENDIX_TEST_DATA_DIR) + "/" + name; }

// The odd ledger: accents, tombstones, a montant given as text ("12,50", read as 0), a
// misspelt basket, a sub-cent amount (-8.005, written -8,01 €).
TEST(CliSearch, FindsWhatTheHistoryFindsNewestFirst) {
  const std::pair<std::string, std::string> cases[] = {
      {"--texte épargne",  // a basket's name and a description, accents ignored
       R"({"count": 2, "total": -200, "ids": ["t10", "t09"]})"},
      {"--texte 'CAFE noir'", R"({"count": 1, "total": -2.5, "ids": ["t14"]})"},
      {"--texte 8,01", R"({"count": 1, "total": -8.01, "ids": ["t13"]})"},
      {"--texte 12,50", R"({"count": 0, "total": 0, "ids": []})"},
      {"--texte supprimé", R"({"count": 0, "total": 0, "ids": []})"},  // a tombstone
      {"--panier Besoin --cycle '2024 mars'", R"({"count": 4, "total": -1912.51, "ids": ["t13", "t12", "t04", "t02"]})"},
      {"--cycle '2024 février'", R"({"count": 1, "total": -0.13, "ids": ["t15"]})"},
  };
  for (const auto& [options, expected] : cases) {
    fendix::test::CliResult r = runCli("search " + data("odd-ledger.json") + " " + options + " --json");
    ASSERT_EQ(r.code, 0) << options << ": " << r.err;
    // Both sides are parsed, so spacing does not matter, but the ids are an array and their order
    // does.
    EXPECT_EQ(fendix::json::parse(r.out), fendix::json::parse(expected)) << options << ": " << r.out;
  }
}

TEST(CliSearch, ReadableListEndsWithTheCountAndTotal) {
  fendix::test::CliResult r = runCli("search " + data("odd-ledger.json") + " --texte livre");
  ASSERT_EQ(r.code, 0) << r.err;
  // "livre" matches inside "Livret A" as well as "Livres", and the total is -300,00 - 19,99 =
  // -319,99.
  EXPECT_EQ(r.out,
            "2024-03-12  Livret A  -300,00 €  Épargne\n"
            "2024-03-09  Livres  -19,99 €  Dévelopement\n"
            "2 mouvements · -319,99 €\n");
  // An option without its value is a usage error, not a search for nothing.
  EXPECT_EQ(runCli("search " + data("odd-ledger.json") + " --texte").code, 2);
  EXPECT_NE(runCli("search " + data("odd-ledger.json") + " --montant 3").err.find("Option inconnue"), std::string::npos);
}

}  // namespace
