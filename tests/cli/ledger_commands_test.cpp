#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "tests/support/run_cli.h"

namespace {

using CliRun = fendix::test::CliResult;
// Runs the built fendix-cli with `args` (already shell-quoted where needed).
const auto cli = fendix::test::runCli;

std::string data(const std::string& name) { return std::string(FENDIX_TEST_DATA_DIR) + "/" + name; }

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The odd ledger holds tombstones, "Impôts", "Non catégorisé", an unknown basket, a refund,
// descriptions with quotes, semicolons, line feeds and accents, and wrong-typed members.
TEST(Cli, ExportsAreByteExact) {
  CliRun json = cli("export --json " + data("odd-ledger.json"));
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, fileText(data("odd-ledger.json")));
  CliRun csv = cli("export --csv " + data("odd-ledger.json"));
  EXPECT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out, fileText(data("odd-ledger.expected.csv")));
}

TEST(Cli, StatsAsJson) {
  CliRun r = cli("stats " + data("odd-ledger.json") + " --cycle '2024 mars' --json");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, fileText(data("odd-ledger.stats.json")));
}

TEST(Cli, StatsReadable) {
  CliRun r = cli("stats " + data("odd-ledger.json") + " --cycle '2024 mars'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Variation compte : "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Impôts : 80 €"), std::string::npos) << r.out;
}

TEST(Cli, Cycles) {
  CliRun r = cli("cycles " + data("odd-ledger.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[\n  \"2024 avril\",\n  \"2024 mars\",\n  \"2024 février\"\n]\n");
}

TEST(Cli, BadInputIsAClearMessageAndExitOne) {
  std::string dir = testing::TempDir();
  std::ofstream(dir + "/array.json") << "[1,2]";
  std::ofstream(dir + "/broken.json") << "{\"transactions\": [";
  const std::pair<std::string, std::string> cases[] = {
      {"stats " + dir + "/missing.json --cycle x", "Erreur de lecture : "},
      {"export --csv " + dir + "/array.json", "Format JSON invalide : « transactions » manquant."},
      {"cycles " + dir + "/broken.json", "JSON invalide"},
      {"export " + dir + "/array.json", "Choisir --csv ou --json."},
      {"stats", "Argument manquant"},
      {"frobnicate", "Commande inconnue"},
      {"stats x --bogus 1", "Option inconnue"},
  };
  for (const auto& [args, message] : cases) {
    CliRun r = cli(args);
    EXPECT_EQ(r.code, 1) << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << " → " << r.err;
    EXPECT_TRUE(r.out.empty()) << args;
  }
}

}  // namespace
