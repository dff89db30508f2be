/*
 * Runs the built command-line program as a user would and checks its exit code, standard output
 * and error output. Exports, statistics and cycles of one sample ledger are compared with stored
 * files or literal text, while small broken files written to the temporary folder bring out the
 * failures. Together the cases fix a contract for scripts: 0 for success or help, 1 when the work
 * fails, 2 when the command is called wrongly, with nothing on standard output in the failing
 * cases listed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "fendix_version.h"
#include "tests/support/run_cli.h"

namespace {

using CliRun = fendix::test::CliResult;
// Runs the built fendix-cli with `args` (already shell-quoted where needed).
const auto cli = fendix::test::runCli;

std::string data(const std::string& name) { return std::string(FENDIX_TEST_DATA_DIR) + "/" + name; }

std::string fileText(const std::string& path) {
  // Binary, so that line ends and accents are compared byte for byte.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The odd ledger holds tombstones, "Impôts", "Non catégorisé", an unknown basket, a refund,
// descriptions with quotes, semicolons, line feeds and accents, and wrong-typed members.
TEST(Cli, ExportsAreByteExact) {
  CliRun json = cli("export --json " + data("odd-ledger.json"));
  EXPECT_EQ(json.code, 0) << json.err;
  // The ledger is its own expected output: reading and writing it again may not reorder, repair or
  // reformat anything, wrong-typed members included.
  EXPECT_EQ(json.out, fileText(data("odd-ledger.json")));
  CliRun csv = cli("export --csv " + data("odd-ledger.json"));
  EXPECT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out, fileText(data("odd-ledger.expected.csv")));
}

TEST(Cli, StatsAsJson) {
  // The inner quotes are for the shell, which would otherwise split the cycle's name at its space.
  CliRun r = cli("stats " + data("odd-ledger.json") + " --cycle '2024 mars' --json");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, fileText(data("odd-ledger.stats.json")));
}

TEST(Cli, StatsReadable) {
  CliRun r = cli("stats " + data("odd-ledger.json") + " --cycle '2024 mars'");
  ASSERT_EQ(r.code, 0) << r.err;
  // Only two fragments are looked for, which leaves the rest of the layout free to change.
  EXPECT_NE(r.out.find("Variation compte : "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Impôts : 80 €"), std::string::npos) << r.out;
}

TEST(Cli, Cycles) {
  CliRun r = cli("cycles " + data("odd-ledger.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  // Newest first, where `trends` lists its cycles oldest first.
  EXPECT_EQ(r.out, "[\n  \"2024 avril\",\n  \"2024 mars\",\n  \"2024 février\"\n]\n");
}

// A failure of the work exits 1; a command called wrongly exits 2 with its usage after the message.
TEST(Cli, FailuresAndUsageErrorsExitWithTheirCodeAndMessage) {
  std::string dir = testing::TempDir();
  // One file is valid JSON of the wrong shape, the other is cut off inside its array, so the two
  // reach different messages.
  std::ofstream(dir + "/array.json") << "[1,2]";
  std::ofstream(dir + "/broken.json") << "{\"transactions\": [";
  struct Case {
    std::string args;
    int code;
    std::string message;
  };
  // The order of the checks shows in the codes: array.json fails with 1 under --csv but with 2
  // when no format is chosen, so the options are judged before the content. Likewise "x" is never
  // reported as missing when an option is wrong.
  const Case cases[] = {
      {"stats " + dir + "/missing.json --cycle x", 1, "Erreur de lecture : fichier ou dossier introuvable ("},
      {"export --csv " + dir + "/array.json", 1, "Format JSON invalide : « transactions » manquant."},
      {"cycles " + dir + "/broken.json", 1, "JSON invalide"},
      {"export " + dir + "/array.json", 2, "Choisir --csv ou --json.\n\nUsage : fendix-cli export "},
      {"stats", 2, "Argument manquant : FICHIER.\n\nUsage : fendix-cli stats "},
      {"stats x --bogus 1", 2, "Option inconnue : --bogus.\n\nUsage : fendix-cli stats "},
      {"stats x --cycle", 2, "L'option --cycle attend une valeur."},
      {"frobnicate", 2, "Commande inconnue : frobnicate.\n\nfendix-cli — "},
      {"help frobnicate", 2, "Commande inconnue : frobnicate."},
      {"", 2, "Commande manquante.\n\nfendix-cli — "},
  };
  for (const Case& c : cases) {
    CliRun r = cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    // rfind from position 0 can match only at the start, so this is a prefix test; what follows,
    // such as a path or the usage text, is not compared.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << " → " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.args;
  }
}

// Help goes to the standard output and exits 0, before anything is read or checked.
TEST(Cli, HelpAndVersion) {
  // Help wins over whatever else is wrong on the line: a month 13 or an unknown option before it
  // still gives the usage and 0.
  const std::pair<std::string, std::string> cases[] = {
      {"--help", "fendix-cli — le moteur de Fendix, sans fenêtre\n"},
      {"add --help", "Usage : fendix-cli add COFFRE "},
      {"add /nowhere --date 2024-13-01 -h", "Usage : fendix-cli add COFFRE "},
      {"reconcile --bogus 1 --help", "Usage : fendix-cli reconcile "},
      {"help serve", "Usage : fendix-cli serve [--port N]\n"},
      {"--version", "Fendix "},
  };
  for (const auto& [args, start] : cases) {
    CliRun r = cli(args);
    EXPECT_EQ(r.code, 0) << args << " → " << r.err;
    EXPECT_EQ(r.out.rfind(start, 0), 0u) << args << " → " << r.out;
    EXPECT_TRUE(r.err.empty()) << args;
  }
  EXPECT_EQ(cli("--version").out, "Fendix " FENDIX_VERSION "\n");
  // A value that looks like --help is still the option's value.
  CliRun described = cli("stats " + testing::TempDir() + "/missing.json --cycle --help");
  // Code 1 comes from the missing file. Taken as a request for help, the word would have given 0,
  // and an option left without its value 2.
  EXPECT_EQ(described.code, 1) << described.err;
}

}  // namespace
