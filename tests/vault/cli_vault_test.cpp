// fendix-cli on vault folders: add, check, and the ledger commands reading a vault.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "core/ledger_exports.h"
#include "tests/support/make_transaction.h"
#include "tests/support/start_program.h"
#include "tests/support/temp_folder.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

namespace fendix {
namespace {

using test::readText;
using test::TempFolder;
using test::writeText;

// The result of one finished command. `code` is its exit code, or -1 when a signal ended it.
struct CliRun {
  int code;
  std::string out;
  std::string err;
};

// Each test has its own device data folder and vault folder.
class CliVaultTest : public testing::Test {
 protected:
  // The variable is set in the test process itself; startProgram passes `environ` on, so the
  // commands started afterwards inherit it.
  void SetUp() override { setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  // Puts the program's path in front of the arguments. Each word reaches the program as it stands,
  // so spaces, accents and a blank description need no quoting.
  std::vector<std::string> command(std::vector<std::string> args) {
    args.insert(args.begin(), FENDIX_CLI_PATH);
    return args;
  }

  // Starts fendix-cli without a shell; its output goes to `out`.
  pid_t start(const std::vector<std::string>& args, const std::filesystem::path& out, const std::filesystem::path& err) {
    return startProgram(command(args), out, err);
  }

  pid_t startProgram(std::vector<std::string> words, const std::filesystem::path& out, const std::filesystem::path& err) {
    return test::startProgram(std::move(words), out, err);
  }

  // Runs one command to its end. The output is read after waitpid, when the process can write no
  // more. Both files are truncated by the next call, so earlier output lives on only in the
  // returned CliRun.
  CliRun cli(const std::vector<std::string>& args) {
    std::filesystem::path out = home_.path() / "out.txt", err = home_.path() / "err.txt";
    pid_t pid = start(args, out, err);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out), readText(err)};
  }

  std::string vault() const { return (home_.path() / "coffre").string(); }
  // Writing the marker also creates the vault folder. Tests that build their vault with
  // VaultStore::create do not call this.
  void markVault() { writeText(home_.path() / "coffre" / ".fendix", "1"); }

  // Builds a new store for each call, so the expectations see what the command left on disk and
  // not a state held in memory.
  StoreState load() { return runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(vault(), false), "t").load()); }

  TempFolder home_;
};

TEST_F(CliVaultTest, AddWritesTheMovementInTheVaultsLayout) {
  markVault();
  // The decimal comma, the spaces around the description and the missing sub-category are all
  // deliberate: the file below must hold -12.5, the trimmed text and "Autre".
  CliRun r = cli({"add", vault(), "--date", "2024-03-27", "--montant", "-12,5", "--panier", "Besoin", "--description",
                  "  Café « crème » "});
  ASSERT_EQ(r.code, 0) << r.err;
  StoreState s = load();
  ASSERT_EQ(s.transactions.size(), 1u);
  const Transaction& t = s.transactions[0];
  EXPECT_NE(r.out.find(t.id), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_match(t.updatedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << t.updatedAt;
  // A movement of 27 March is filed under April: the cycle, not the calendar month, names the
  // file. The text is compared in full, so a change of indentation or key order fails here too.
  EXPECT_EQ(readText(std::filesystem::path(vault()) / "cycles" / "2024-04.json"),
            "[\n  {\n    \"id\": \"" + t.id +
                "\",\n    \"date\": \"2024-03-27\",\n    \"cycle\": \"2024 avril\",\n    \"description\": \"Café « crème "
                "»\",\n    \"montant\": -12.5,\n    \"panier\": \"Besoin\",\n    \"sousCategorie\": \"Autre\",\n"
                "    \"updatedAt\": \"" + t.updatedAt + "\"\n  }\n]");
  // Every file reads back byte for byte as the encoding writes it.
  VaultFiles files = runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(vault()), "t").readAll());
  // Decoding and encoding again must give the same files. The loop compares the contents, and the
  // equal counts rule out a file that the decoding dropped.
  VaultFiles again = encodeStore(decodeStore(files));
  for (const auto& [path, text] : again.entries()) EXPECT_EQ(*files.find(path), text) << path;
  EXPECT_EQ(files.size(), again.size());
  // Times are compared as text. That works because the fixed-width format checked above sorts in
  // time order.
  EXPECT_GE(s.meta.lastWriteAt, t.updatedAt);  // written when the movement was added, or just after
  EXPECT_FALSE(s.meta.lastDevice.empty());

  r = cli({"add", vault(), "--date", "2024-03-01", "--montant", "2000", "--panier", "Revenus", "--description", "Salaire",
           "--sous-categorie", "Salaire"});
  ASSERT_EQ(r.code, 0) << r.err;
  s = load();
  ASSERT_EQ(s.transactions.size(), 2u);
  // The salary was added second but comes first, so the loaded order is not the order of adding.
  EXPECT_EQ(s.transactions[0].sousCategorie, "Salaire");
  EXPECT_EQ(s.transactions[0].montant, 2000);
}

TEST_F(CliVaultTest, AddRefusesWhatQuickEntryWouldRefuse) {
  markVault();
  // Each row has one fault: a thirteenth month, a zero amount, a currency sign, three decimals
  // with either sign, a category in the wrong case, a blank description, and no description at
  // all. Three decimals are refused rather than rounded or read as thousands.
  const std::vector<std::vector<std::string>> bad{
      {"--date", "2024-13-01", "--montant", "1", "--panier", "Besoin", "--description", "x"},
      {"--date", "2024-03-01", "--montant", "0", "--panier", "Besoin", "--description", "x"},
      {"--date", "2024-03-01", "--montant", "12€", "--panier", "Besoin", "--description", "x"},
      {"--date", "2024-03-01", "--montant", "1,250", "--panier", "Besoin", "--description", "x"},
      {"--date", "2024-03-01", "--montant", "-12,505", "--panier", "Besoin", "--description", "x"},
      {"--date", "2024-03-01", "--montant", "1", "--panier", "besoin", "--description", "x"},
      {"--date", "2024-03-01", "--montant", "1", "--panier", "Besoin", "--description", "   "},
      {"--date", "2024-03-01", "--montant", "1", "--panier", "Besoin"},
  };
  for (std::vector<std::string> args : bad) {
    args.insert(args.begin(), {"add", vault()});
    CliRun r = cli(args);
    EXPECT_EQ(r.code, 2) << args[3];  // a bad argument, with the command's usage
    EXPECT_NE(r.err.find("Usage : fendix-cli add"), std::string::npos) << r.err;
  }
  // Counts the folder's direct entries. A refused add must not even have created the "cycles"
  // folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(vault()), {}), 1);  // only the marker
  // These arguments are valid, but the marker is in the subfolder and not in this one. The exit
  // code is therefore 1, for a folder that is refused, and not 2, for a command called wrongly.
  CliRun notVault = cli({"add", home_.str(), "--date", "2024-03-01", "--montant", "1", "--panier", "Besoin",
                         "--description", "x"});
  EXPECT_EQ(notVault.code, 1);
  EXPECT_NE(notVault.err.find("marqueur .fendix introuvable"), std::string::npos);
}

TEST_F(CliVaultTest, EditCorrectsTheGivenFieldsOrRefusesAndChangesNothing) {
  markVault();
  ASSERT_EQ(cli({"add", vault(), "--date", "2024-03-20", "--montant", "-12,5", "--panier", "Besoin", "--description",
                 "Café", "--sous-categorie", "Sortie"})
                .code,
            0);
  // A copy, because the loaded state is gone at the end of this statement while the id and time
  // are needed throughout the test.
  Transaction added = load().transactions.at(0);

  // The new date belongs to the April cycle, so the edit has to derive the cycle again and not
  // just replace the date.
  CliRun r = cli({"edit", vault(), added.id, "--date", "2024-03-27", "--montant", "-13"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Mouvement modifié : " + added.id + " · 2024 avril · -13,00 € · Café\n");
  StoreState s = load();
  // A count of one also rules out a second copy left behind under another cycle.
  ASSERT_EQ(s.transactions.size(), 1u);
  const Transaction& t = s.transactions[0];
  EXPECT_EQ(t.cycle, "2024 avril");
  EXPECT_EQ(t.montant, -13);
  EXPECT_EQ(t.sousCategorie, "Sortie");  // not given: kept
  EXPECT_GT(t.updatedAt, added.updatedAt);

  // Called wrongly: exit 2; refused by the ledger: exit 1.
  const std::tuple<std::vector<std::string>, int, std::string> bad[] = {
      {{added.id}, 2, "Rien à modifier : donnez au moins une option"},
      {{added.id, "--montant", "douze"}, 2, "Montant invalide : douze"},
      {{added.id, "--panier", "Loisirs"}, 1, "Panier inconnu : Loisirs"},
      {{added.id, "--description", " "}, 1, "La description est vide."},
      {{"inconnu", "--montant", "-1"}, 1, "Mouvement introuvable : inconnu."},
      {{added.id, "--couleur", "bleu"}, 2, "--couleur"},
  };
  // The bindings are copies, so the command's first words can be inserted without touching the
  // const table.
  for (auto [args, code, message] : bad) {
    args.insert(args.begin(), {"edit", vault()});
    r = cli(args);
    EXPECT_EQ(r.code, code) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  // The unchanged time shows that none of the six refusals rewrote the movement.
  EXPECT_EQ(load().transactions.at(0).updatedAt, t.updatedAt);
}

TEST_F(CliVaultTest, CiblesSetsTheTargetsOrRefusesSharesThatMakeNoBudget) {
  markVault();
  CliRun r = cli({"cibles", vault(), "--besoin", "50", "--envie", "30", "--developpement", "10", "--epargne", "10"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Objectifs modifiés : Besoin 50 % · Envie 30 % · Développement 10 % · Épargne 10 %\n");
  StoreState s = load();
  EXPECT_EQ(s.config.target("Besoin"), 50);
  EXPECT_EQ(s.config.target("Épargne"), 10);

  // Each row breaks one rule and keeps the others. The first has valid shares that add up to 110.
  // The second adds up to 100 but has two decimals. The third also adds up to 100, but with 110
  // and -10 outside the range. The last reaches 100 with three shares, so the missing option
  // cannot be taken as zero.
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"--besoin", "50.5", "--envie", "29.5", "--developpement", "10", "--epargne", "20"},
       "Le total doit faire 100 % ; il fait 110 %."},
      {{"--besoin", "50.25", "--envie", "29.75", "--developpement", "10", "--epargne", "10"},
       "Objectif invalide pour Besoin : 50.25 (un nombre de 0 à 100, avec au plus une décimale)."},
      {{"--besoin", "110", "--envie", "-10", "--developpement", "0", "--epargne", "0"},
       "Objectif invalide pour Besoin : 110"},
      {{"--besoin", "50", "--envie", "30", "--developpement", "20"}, "Option manquante : --epargne."},
  };
  for (auto [args, message] : bad) {
    args.insert(args.begin(), {"cibles", vault()});
    r = cli(args);
    EXPECT_EQ(r.code, 2) << message;  // a bad argument, with the command's usage
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  // Still the share from the first command: a refused set is not stored in part.
  EXPECT_EQ(load().config.target("Besoin"), 50);

  // One decimal place, with a comma or a point.
  r = cli({"cibles", vault(), "--besoin", "17,5", "--envie", "30", "--developpement", "20", "--epargne", "32.5"});
  ASSERT_EQ(r.code, 0) << r.err;
  // 17.5 + 30 + 20 + 32.5 makes 100. The message writes a comma whichever separator was typed, and
  // leaves out the decimals of whole shares.
  EXPECT_EQ(r.out, "Objectifs modifiés : Besoin 17,5 % · Envie 30 % · Développement 20 % · Épargne 32,5 %\n");
  EXPECT_EQ(load().config.target("Besoin"), 17.5);
}

TEST_F(CliVaultTest, LedgerCommandsReadAVault) {
  StoreState s;
  s.transactions = {test::make(test::Tx{.id = "a", .date = "2024-03-05", .montant = -40, .panier = "Envie"}),
                    test::make(test::Tx{.id = "b", .date = "2024-02-05", .montant = 1500, .panier = "Revenus"})};
  s.importedHashes = json::Array{"k"};
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(vault()), "d", s, "T1"));
  CliRun cycles = cli({"cycles", vault()});
  ASSERT_EQ(cycles.code, 0) << cycles.err;
  // The cycles are listed from the newest to the oldest.
  EXPECT_EQ(cycles.out, "[\n  \"2024 mars\",\n  \"2024 février\"\n]\n");
  CliRun exported = cli({"export", "--json", vault()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  LedgerSnapshot expected;
  // The movements are loaded back instead of taken from `s`, as the export follows the order in
  // which the vault is read, which may differ from the order given to create.
  expected.transactions = load().transactions;
  expected.importedHashes = s.importedHashes;
  EXPECT_EQ(exported.out, serializeSnapshot(expected));
  CliRun stats = cli({"stats", vault(), "--cycle", "2024 mars", "--json"});
  EXPECT_EQ(stats.code, 0) << stats.err;
  EXPECT_NE(stats.out.find("\"envie\": 40"), std::string::npos) << stats.out;
  CliRun found = cli({"search", vault(), "--texte", "MOUVEMENT", "--panier", "Envie", "--json"});
  // Only "a" is in the category Envie, so the count is 1 and the total is its amount.
  EXPECT_EQ(found.out, "{\n  \"count\": 1,\n  \"total\": -40,\n  \"ids\": [\n    \"a\"\n  ]\n}\n") << found.err;
  // The folder exists but holds no marker, so the command must fail and not print an empty list.
  std::filesystem::create_directories(home_.path() / "vide");
  EXPECT_EQ(cli({"cycles", (home_.path() / "vide").string()}).code, 1);
}

// Export and check read a vault file by file: the result is still the whole vault's, in
// its files' order, over more files than are read at a time.
TEST_F(CliVaultTest, ExportAndCheckOfAVaultOfManyCycleFiles) {
  StoreState s;
  for (int i = 0; i < 250; ++i) {
    // Gives one month per movement, and so one cycle file each: i = 0 is 1000-01, i = 11 is
    // 1000-12 and i = 249 is 1020-10. The zero is added for months 1 to 9, so file names sort in
    // date order.
    std::string month = std::to_string(1000 + i / 12) + "-" + (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1);
    s.transactions.push_back(test::make(test::Tx{.id = "m" + std::to_string(i), .date = month + "-05",
                                                 .montant = -1.5 * i, .description = "achat; « " + std::to_string(i) + " »"}));
  }
  // Marks the movement as deleted without taking it out. It stays in its file, and the check below
  // counts it among the 250.
  s.transactions[7].setDeletedAt("2024-01-01T00:00:00.000Z");
  s.importedHashes = json::Array{"k1", "k2"};
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(vault()), "d", s, "T1"));
  LedgerSnapshot expected;
  expected.transactions = load().transactions;
  expected.config = load().config;
  expected.importedHashes = s.importedHashes;

  CliRun json = cli({"export", "--json", vault()});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, serializeSnapshot(expected));
  CliRun csv = cli({"export", "--csv", vault()});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out, buildCsvExport(expected.transactions));
  CliRun check = cli({"check", vault()});
  // Skips the first line of the report and compares all the rest. Without any line break, npos + 1
  // wraps to 0 and the whole text is compared.
  EXPECT_EQ(check.out.substr(check.out.find('\n') + 1),
            "  250 fichiers de cycle, 250 mouvements (dont 1 supprimé)\n  0 constat (dont 0 en attente)\n"
            "  2 clés de relevé importées\n");

  // A cycle file that is no list fails the export, as a full read would.
  writeText(std::filesystem::path(vault()) / "cycles" / "1010-03.json", "{}");
  CliRun broken = cli({"export", "--csv", vault()});
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find("cycles/1010-03.json : pas une liste"), std::string::npos) << broken.err;
}

TEST_F(CliVaultTest, CheckNamesEveryUnreadableFile) {
  markVault();
  ASSERT_EQ(cli({"add", vault(), "--date", "2024-03-01", "--montant", "-3", "--panier", "Envie", "--description", "x"}).code, 0);
  // The same vault passes first, so the failure further down comes from the files written in
  // between.
  CliRun sound = cli({"check", vault()});
  EXPECT_EQ(sound.code, 0) << sound.err;
  EXPECT_NE(sound.out.find("Coffre sain"), std::string::npos);
  EXPECT_NE(sound.out.find("1 fichier de cycle, 1 mouvement"), std::string::npos) << sound.out;

  std::filesystem::path root = vault();
  // The three faults differ: JSON cut short, an empty file, and valid JSON that is an object where
  // a list is needed.
  writeText(root / "config.json", "{\"cibles\":");
  writeText(root / "cycles" / "2024-05.json", "");
  writeText(root / "cycles" / "2024-06.json", "{}");
  writeText(root / "cycles" / "notes.txt", "{");  // not a cycle file: not read
  // A single run must report all three files, so the check cannot stop at the first fault.
  CliRun broken = cli({"check", vault()});
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.out.find("config.json : JSON invalide"), std::string::npos) << broken.out;
  EXPECT_NE(broken.out.find("cycles/2024-05.json : JSON invalide"), std::string::npos) << broken.out;
  EXPECT_NE(broken.out.find("cycles/2024-06.json : pas une liste"), std::string::npos) << broken.out;
  EXPECT_EQ(broken.out.find("notes.txt"), std::string::npos) << broken.out;
}

// What `check` and `add` say of a cycle that no cycle file can be read for: a folder in
// its file's place, or a file that holds no JSON, each named.
TEST_F(CliVaultTest, ACycleFileThatIsAFolderOrGarbageIsNamed) {
  markVault();
  std::filesystem::path root = vault();
  std::filesystem::create_directories(root / "cycles" / "2024-04.json");
  CliRun folder = cli({"check", vault()});
  EXPECT_EQ(folder.code, 1);
  EXPECT_NE(folder.out.find("cycles/2024-04.json : un dossier à la place du fichier du cycle"), std::string::npos)
      << folder.out;

  // The folder has to go first, since no file can be opened for writing under a name that a folder
  // holds.
  std::filesystem::remove(root / "cycles" / "2024-04.json");
  writeText(root / "cycles" / "2024-04.json", "n'importe quoi");
  // 27 March belongs to the April cycle, so this add needs the very file that holds garbage. It
  // must fail and not start that cycle afresh.
  CliRun add = cli({"add", vault(), "--date", "2024-03-27", "--montant", "-1", "--panier", "Envie", "--description", "x"});
  EXPECT_EQ(add.code, 1);
  EXPECT_NE(add.err.find("cycles/2024-04.json : JSON invalide"), std::string::npos) << add.err;
}

// A "cycles" that is a symlink would send the vault's writes out of its folder: refused,
// for reading as for writing, and nothing reaches where it points.
TEST_F(CliVaultTest, ASymlinkedCyclesFolderIsRefused) {
  markVault();
  std::filesystem::path outside = home_.path() / "dehors";
  std::filesystem::create_directories(outside);
  // The target exists and is writable, so writing through the link would succeed. The refusal can
  // therefore come only from a look at the link itself.
  std::filesystem::create_directory_symlink(outside, std::filesystem::path(vault()) / "cycles");
  CliRun add = cli({"add", vault(), "--date", "2024-03-27", "--montant", "-1", "--panier", "Envie", "--description", "x"});
  EXPECT_EQ(add.code, 1);
  EXPECT_NE(add.err.find("cycles/ n'est pas un dossier du coffre"), std::string::npos) << add.err;
  CliRun check = cli({"check", vault()});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.err.find("cycles/ n'est pas un dossier du coffre"), std::string::npos) << check.err;
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

// A vault folder this user may not enter is not "without marker": the real reason is given.
TEST_F(CliVaultTest, AVaultFolderThatMayNotBeReadSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the command as another user";
  // The marker does exist, which makes "introuvable" the wrong answer for a user who cannot look
  // inside. The modes set next let others pass through the parent folder but not enter the vault.
  markVault();
  ::chmod(home_.path().c_str(), 0755);
  ::chmod(vault().c_str(), 0700);
  std::filesystem::path out = home_.path() / "out.txt", err = home_.path() / "err.txt";
  // The output files are opened before setpriv runs and gives up root, so the command writes to
  // descriptors it already holds.
  pid_t pid = startProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", FENDIX_CLI_PATH, "check", vault()},
                           out, err);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string said = readText(err);
  EXPECT_NE(said.find("permission refusée"), std::string::npos) << said;
  EXPECT_EQ(said.find("marqueur .fendix introuvable"), std::string::npos) << said;
}

// import-json goes through the app's import: the file's movements and targets replace
// the ledger, and the vault's own movements come back at the merge.
TEST_F(CliVaultTest, ImportJsonReplacesTheLedgerAndMergesWithTheVault) {
  StoreState s;
  s.transactions = {test::make(test::Tx{.id = "vault-only", .date = "2024-03-05", .montant = -40})};
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(vault()), "d", s, "2024-01-01T00:00:00.000Z"));
  std::filesystem::path file = home_.path() / "export.json";
  // The text starts with a UTF-8 byte order mark, which the import must skip. The vault's own
  // movement is not in the file, so its presence afterwards can come only from the merge.
  writeText(file, "\xEF\xBB\xBF{\"transactions\":[{\"id\":\"from-file\",\"date\":\"2024-03-07\",\"cycle\":\"2024 mars\","
                  "\"description\":\"Livre\",\"montant\":-12,\"panier\":\"Envie\",\"sousCategorie\":\"Autre\"}],"
                  "\"config\":{\"cibles\":{\"Besoin\":50,\"Envie\":30,\"Épargne\":10,\"Développement\":10}}}");

  // A file that cannot be imported is named, with the line of a JSON fault.
  std::filesystem::path badFile = home_.path() / "bad.json";
  const std::pair<const char*, const char*> cases[] = {
      {"[]", " : Format JSON invalide"},
      {"{\"transactions\":", ", ligne 1 : JSON invalide"},
      {"{\n  \"transactions\": [\n    {,\n  ]\n}", ", ligne 3 : JSON invalide"}};
  for (auto [bad, said] : cases) {
    writeText(badFile, bad);
    CliRun r = cli({"import-json", vault(), badFile.string()});
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_NE(r.err.find(badFile.string() + said), std::string::npos) << r.err;
  }
  // The argument is a path and not JSON text: there is no file named "{}", so the reading fails
  // before any parsing. The prefix compared is 20 characters long.
  EXPECT_EQ(cli({"import-json", vault(), "{}"}).err.substr(0, 20), "Erreur de lecture : ");
  EXPECT_EQ(load().transactions.size(), 1u);  // nothing written by the failures

  CliRun r = cli({"import-json", vault(), file.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The count is that of the merged ledger: one movement from the file and one from the vault.
  EXPECT_EQ(r.out, "Registre importé dans le coffre : 2 mouvements\n");
  StoreState after = load();
  std::set<std::string> ids;
  for (const Transaction& t : after.transactions) ids.insert(t.id);
  EXPECT_EQ(ids, (std::set<std::string>{"vault-only", "from-file"}));
  EXPECT_EQ(after.config.target("Besoin"), 50);
  // The vault was created with this time, so a later one shows that the imported targets carry a
  // time of their own.
  EXPECT_GT(after.configUpdatedAt, "2024-01-01T00:00:00.000Z");
}

// A file's movements without a text id, or sharing an id, reach the vault: the first get
// ids of their own, the others are folded as the merge folds them, and the message says so.
TEST_F(CliVaultTest, ImportJsonKeepsMovementsWithoutAnIdAndCountsRepeatedOnes) {
  markVault();
  std::filesystem::path file = home_.path() / "export.json";
  // `id` is a whole key with its trailing comma, and `updatedAt` one with its leading comma.
  // Either can be empty and the object is still valid JSON.
  auto movement = [](const std::string& id, const std::string& description, const std::string& updatedAt) {
    return "{" + id + "\"date\":\"2024-03-05\",\"cycle\":\"2024 mars\",\"description\":\"" + description +
           "\",\"montant\":-10,\"panier\":\"Besoin\",\"sousCategorie\":\"Autre\"" + updatedAt + "}";
  };
  writeText(file, "{\"transactions\":[" + movement("", "Sans id", "") + "," +
                      movement("\"id\":\"x\",", "Ancien", ",\"updatedAt\":\"2024-03-06T00:00:00.000Z\"") + "," +
                      movement("\"id\":\"x\",", "Récent", ",\"updatedAt\":\"2024-03-07T00:00:00.000Z\"") + "," +
                      movement("\"id\":7,", "Id nombre", "") + "]}");

  CliRun r = cli({"import-json", vault(), file.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // Four movements go in. The two that share the id "x" become one, which leaves three movements
  // and one counted as merged.
  EXPECT_EQ(r.out, "Registre importé dans le coffre : 3 mouvements, 1 mouvement en double fusionné\n");
  std::multiset<std::string> descriptions;
  for (const Transaction& t : load().transactions) descriptions.insert(t.description);
  // Of the pair, the one with the later updatedAt (7 March against 6 March) stays. A multiset is
  // used because a plain set would hide a description stored twice.
  EXPECT_EQ(descriptions, (std::multiset<std::string>{"Sans id", "Récent", "Id nombre"}));
}

// reconcile --apply stores the findings in the vault as the app does; a second run with
// the same statement keeps one finding per difference.
TEST_F(CliVaultTest, ReconcileApplyStoresTheFindingsInTheVault) {
  StoreState s;
  s.transactions = {test::make(test::Tx{.id = "resto", .date = "2024-03-05", .montant = -40, .panier = "Envie"}),
                    test::make(test::Tx{.id = "cine", .date = "2024-03-20", .montant = -11, .panier = "Envie"})};
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(vault()), "d", s, "2024-01-01T00:00:00.000Z"));
  std::filesystem::path statement = home_.path() / "releve.csv";
  // This line pairs with neither movement. "resto" is 13 days away. "cine" is 2 days away, but its
  // amount differs by 19 out of 30, well over the fifth allowed. The result is three findings: one
  // line missing in the app and two movements missing at the bank.
  writeText(statement, "Date;Libellé;Montant\n2024-03-18;PHARMACIE;-30,00\n");
  const std::vector<std::string> range{"--from", "2024-03-01", "--to", "2024-03-31"};
  // Every run uses the same vault, statement and range, so the runs differ only in the options
  // passed here.
  auto reconcile = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"reconcile", vault(), statement.string()};
    args.insert(args.end(), range.begin(), range.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return cli(args);
  };

  CliRun dry = reconcile({"--json"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_TRUE(load().reconcile.empty());  // without --apply nothing is stored

  CliRun applied = reconcile({"--apply"});
  ASSERT_EQ(applied.code, 0) << applied.err;
  EXPECT_NE(applied.out.find("3 incohérences à traiter"), std::string::npos) << applied.out;
  EXPECT_NE(applied.out.find("Constats enregistrés dans le coffre."), std::string::npos);
  std::vector<ReconcileItem> stored = load().reconcile;
  ASSERT_EQ(stored.size(), 3u);
  std::vector<std::string> ids;
  for (const ReconcileItem& i : stored) ids.push_back(i.id);
  // The statement's finding comes first, then the movements by date. The ids are built from the
  // line's date, amount and label or from the movement's id, with nothing that depends on the run.
  EXPECT_EQ(ids, (std::vector<std::string>{"s:2024-03-18|-30.00|pharmacie", "b:resto", "b:cine"}));
  for (const std::string& id : ids) EXPECT_NE(dry.out.find("\"" + id + "\""), std::string::npos) << id;

  ASSERT_EQ(reconcile({"--apply"}).code, 0);
  // The second run finds the same three ids, so it must replace or keep the stored findings and
  // not bring them to six.
  EXPECT_EQ(load().reconcile.size(), 3u);

  std::filesystem::path exported = home_.path() / "export.json";
  // This is a ledger file that the command could read, but --apply needs a vault to store the
  // findings in.
  writeText(exported, "{\"transactions\":[]}");
  CliRun notVault = cli({"reconcile", exported.string(), statement.string(), "--from", "2024-03-01", "--to", "2024-03-31",
                         "--apply"});
  EXPECT_EQ(notVault.code, 1);
  EXPECT_NE(notVault.err.find("marqueur .fendix introuvable"), std::string::npos) << notVault.err;
}

// Two adds started together, into cycles the vault does not hold yet and into the same
// cycle: every movement either process reports as added is in the vault afterwards.
TEST_F(CliVaultTest, TwoAddsAtOnceKeepBothMovements) {
  StoreState s;
  // All the seeds are in 2023, a year that no add below uses. Their ids are not put in `added`, so
  // the checks at the end of each round are about the adds alone.
  for (int i = 0; i < 20000; ++i)
    s.transactions.push_back(test::make(test::Tx{.id = "seed-" + std::to_string(i), .date = "2023-03-10", .montant = -1}));
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(vault(), false), "d", s, "T1"));

  auto addArgs = [&](const std::string& date, int n) {
    return std::vector<std::string>{"add", vault(), "--date", date, "--montant", "-" + std::to_string(n), "--panier",
                                    "Envie", "--description", "Ajout " + std::to_string(n)};
  };
  std::set<std::string> added;
  for (int round = 0; round < 6; ++round) {
    // Even rounds: two new cycles; odd rounds: one new cycle for both.
    std::string first = "2024-0" + std::to_string(round + 1) + "-10";
    // Round 2 gives 2024-03-10 and 2025-03-10, while round 3 gives 2024-04-10 twice. No month
    // comes back in a later round, so the cycles are new each time.
    std::string second = round % 2 == 0 ? "2025-0" + std::to_string(round + 1) + "-10" : first;
    // Each process needs files of its own: startProgram truncates them on opening, and two
    // processes sharing one would overwrite each other's text.
    std::filesystem::path out[2], err[2];
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
      out[p] = home_.path() / ("out-" + std::to_string(p) + ".txt");
      err[p] = home_.path() / ("err-" + std::to_string(p) + ".txt");
      // Both processes are started before either is waited for; waiting inside this loop would run
      // them one after the other. The amounts run from 1 to 12 over the six rounds, so each add
      // can be told apart.
      pids[p] = start(addArgs(p == 0 ? first : second, round * 2 + p + 1), out[p], err[p]);
    }
    for (int p = 0; p < 2; ++p) {
      int status = 0;
      waitpid(pids[p], &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": " << readText(err[p]);
      std::smatch id;
      std::string said = readText(out[p]);
      ASSERT_TRUE(std::regex_search(said, id, std::regex("ajouté : ([0-9a-f-]{36})"))) << said;
      // The match points into `said`, so the id is copied into the set while that string still
      // exists.
      added.insert(id[1]);
    }
    std::set<std::string> held;
    for (const Transaction& t : load().transactions) held.insert(t.id);
    // `added` is kept across the rounds, so a later write that drops a movement from an earlier
    // round is caught as well.
    for (const std::string& must : added) EXPECT_TRUE(held.count(must)) << must << " lost in round " << round;
  }
}

// A write reported done survives a power cut: every file renamed into place, and every
// folder made for one, is followed by a sync of the folder that holds the new name.
// Seen from outside, in the system calls of a real add.
TEST_F(CliVaultTest, AddSyncsEveryFolderItChanges) {
  // A trial run, because strace may not be installed or tracing may be forbidden where the tests
  // run.
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
  markVault();
  std::filesystem::path trace = home_.path() / "trace.txt", out = home_.path() / "out.txt", err = home_.path() / "err.txt";
  // LeakSanitizer cannot work under ptrace: the traced add leaves leak checks to the other tests.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set by the caller are kept and the new one is appended after a colon.
  std::string noLeakCheck = "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
  // -f also follows threads and child processes, and -y prints the path behind each descriptor,
  // without which an fsync line would not tell which folder was synced. -E sets the variable for
  // the traced command alone, and -o keeps the trace apart from the command's own errors.
  std::vector<std::string> words{"strace", "-f", "-y", "-E", noLeakCheck, "-e",
                                 "trace=fsync,rename,renameat,renameat2,mkdir,mkdirat", "-o", trace.string()};
  for (std::string& w : command({"add", vault(), "--date", "2024-03-27", "--montant", "-3", "--panier", "Envie",
                                 "--description", "x"}))
    words.push_back(std::move(w));
  int status = 0;
  waitpid(startProgram(words, out, err), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(err);

  // Folders of the vault whose entries changed and have not been synced since.
  std::set<std::string> unsynced;
  int renames = 0;
  std::istringstream lines(readText(trace));
  const std::string root = vault();
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    // Calls that failed changed nothing and are left out: they return -1, not 0.
    if (line.find(" = 0") == std::string::npos) continue;
    // The leading .* is greedy, so the last quoted path is captured. For a rename that is the new
    // name: from "a/x.tmp" to "a/x.json", the folder to be synced is "a".
    if (std::regex_search(line, m, std::regex(R"re(rename\w*\(.*"([^"]+)"[^"]*\) = 0)re")) ||
        std::regex_search(line, m, std::regex(R"re(mkdir\w*\(.*"([^"]+)")re"))) {
      std::filesystem::path changed = m[1].str();
      // Changes outside the vault, such as those in the device data folder, are not part of this
      // promise.
      if (changed.string().rfind(root, 0) != 0) continue;
      unsynced.insert(changed.parent_path().string());
      // Adds 1 for a rename and 0 for a new folder, so folders do not count towards the minimum
      // below.
      renames += line.find("rename") != std::string::npos;
    } else if (std::regex_search(line, m, std::regex(R"(fsync\(\d+<([^>]+)>\))"))) {
      // The lines are read in order, so a folder changed again after its sync goes back into the
      // set. The sync of a file's contents removes nothing, as the set holds folders.
      unsynced.erase(m[1].str());
    }
  }
  EXPECT_GE(renames, 5);  // meta, config, hashes, findings, the cycle file
  // The message is built only on failure, when the set has a first element to name.
  EXPECT_TRUE(unsynced.empty()) << *unsynced.begin();
}

// A process killed at any moment of a vault write leaves a vault that reads whole and
// holds every movement it held before, and every movement an add confirmed.
TEST_F(CliVaultTest, KilledWritesLeaveAReadableVaultWithNothingLost) {
  StoreState s;
  // Makes 150 cycles of 20 movements each, from 2000-01-10 for cycle 0 to 2012-06-10 for cycle
  // 149. None of them is in 2024, where the adds go.
  for (int cycle = 0; cycle < 150; ++cycle) {
    for (int i = 0; i < 20; ++i) {
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-10", 2000 + cycle / 12, cycle % 12 + 1);
      s.transactions.push_back(test::make(
          test::Tx{.id = "seed-" + std::to_string(cycle) + "-" + std::to_string(i), .date = date, .montant = -1}));
    }
  }
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(vault(), false), "d", s, "T1"));
  // The movements that must be present after every round: all the seeds at first, then each add
  // that was confirmed.
  std::set<std::string> mustHold;
  for (const Transaction& t : s.transactions) mustHold.insert(t.id);

  auto addArgs = [&](int n) {
    // The month goes from 01 to 09 and starts over: n = 8 gives September and n = 9 January again,
    // so later adds can meet a cycle file that already exists.
    return std::vector<std::string>{"add", vault(), "--date", "2024-0" + std::to_string(n % 9 + 1) + "-15", "--montant",
                                    "-" + std::to_string(n + 1), "--panier", "Envie", "--description",
                                    "Ajout " + std::to_string(n)};
  };
  auto started = std::chrono::steady_clock::now();
  CliRun first = cli(addArgs(0));
  ASSERT_EQ(first.code, 0) << first.err;
  // How long one undisturbed add takes, from the start of the process to its output being read.
  // The kill times below are fractions of it, so they follow the speed of the machine.
  auto whole = std::chrono::steady_clock::now() - started;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(first.out, id, std::regex("ajouté : ([0-9a-f-]{36})")));
  mustHold.insert(id[1]);

  // The fixed seed repeats the same fractions in every run, though the moments they hit still
  // depend on the timing.
  std::mt19937 rng(3);
  int killed = 0;
  std::filesystem::path out = home_.path() / "kill-out.txt", err = home_.path() / "kill-err.txt";
  for (int n = 1; n <= 12; ++n) {
    pid_t pid = start(addArgs(n), out, err);
    // The fraction goes from 0 to 0.999, so the wait is shorter than the measured add and the kill
    // can fall at any stage of the work.
    std::this_thread::sleep_for(whole * (static_cast<double>(rng() % 1000) / 1000.0));
    // The process has not been waited for yet, so its id cannot have passed to another one. If it
    // has already ended, the signal changes nothing and its exit code is still there to read.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string said = readText(out);
    // A killed add promises nothing: its movement may be in the vault or not, and both are
    // accepted. Its id is therefore not required, whatever it had printed.
    if (WIFSIGNALED(status)) {
      ++killed;
    } else if (WEXITSTATUS(status) == 0 && std::regex_search(said, id, std::regex("ajouté : ([0-9a-f-]{36})"))) {
      mustHold.insert(id[1]);
    }
    // The vault is checked after every round and before the next add, so damage is traced to the
    // add that caused it and cannot be covered by a later write.
    CliRun check = cli({"check", vault()});
    ASSERT_EQ(check.code, 0) << "after add " << n << ":\n" << check.out << check.err;
    std::set<std::string> held;
    for (const Transaction& t : load().transactions) held.insert(t.id);
    // Ends the test at the first loss, since the next rounds would build on a vault that is
    // already damaged.
    for (const std::string& must : mustHold) ASSERT_TRUE(held.count(must)) << must << " lost after add " << n;
  }
  // If every add had finished before its kill, the test would have shown nothing about interrupted
  // writes, so at least one must have been cut short.
  EXPECT_GT(killed, 0);
  RecordProperty("killed", killed);
}

}  // namespace
}  // namespace fendix
