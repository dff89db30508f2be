// Recurring movements in a vault: "recurring.json", the merge, and posting through fendix-cli,
// with devices that disagree. An occurrence must end as one record, whatever the order.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>

#include "core/schedule_rules.h"
#include "tests/support/run_cli.h"
#include "tests/support/temp_folder.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

// POSIX leaves this declaration to the program. Passing environ to posix_spawn gives the children
// the XDG_DATA_HOME set by the fixture.
extern char** environ;

namespace fendix {
namespace {

using test::readText;
using test::TempFolder;

// Gives each test an empty vault in its own temporary home. Tests act on it through fendix-cli and
// look at it through load(), so what they check has been through the files on disk.
class RecurringVaultTest : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the vault is created and before any fendix-cli run, so that both work with the
    // same data folder under the temporary home.
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    std::filesystem::create_directories(vault());
    runToEnd(VaultStore::create(backend(), "seed", StoreState{}, "2024-01-01T00:00:00.000Z"));
  }
  // The environment belongs to the whole process; without this, later tests would inherit this
  // test's folder.
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  std::string vault() const { return (home_.path() / "coffre").string(); }
  // A new backend for each call, so that a load shares no backend object with an earlier write.
  std::shared_ptr<LocalFolderBackend> backend() const { return std::make_shared<LocalFolderBackend>(vault(), false); }
  StoreState load() const { return runToEnd(VaultStore(backend(), "t").load()); }
  // Writes the given state directly, without the merge of a sync, which lets a test put an exact
  // state on disk.
  void write(const StoreState& s) const { runToEnd(VaultStore(backend(), "t").write(s, "2024-01-02T00:00:00.000Z")); }

  test::CliResult cli(const std::string& args) { return test::runCli(args); }

  // A monthly rent from `debut`, added by fendix-cli; gives its id.
  std::string addRent(const std::string& debut, const std::string& more = "") {
    // The vault's path is in single quotes to stay one argument. No unit is given, so the schedule
    // is monthly by default, and --json makes the new id readable from the output.
    test::CliResult r = cli("recurring add '" + vault() + "' --description Loyer --montant -850 --panier Besoin "
                            "--sous-categorie Logement --debut " + debut + " --json " + more);
    EXPECT_EQ(r.code, 0) << r.err;
    return json::parse(r.out).find("id")->asString();
  }

  // How many records carry each occurrence id of `scheduleId`.
  std::map<std::string, int> occurrences(const StoreState& s, const std::string& scheduleId) const {
    std::map<std::string, int> count;
    // Ordinary movements and those of other schedules are skipped. Deleted records are counted,
    // since they still hold their occurrence's place. The date is copied into a string for the map
    // to own.
    for (const Transaction& t : s.transactions)
      if (auto key = readOccurrenceId(t.id); key && key->scheduleId == scheduleId) ++count[std::string(key->date)];
    return count;
  }

  TempFolder home_;
};

TEST_F(RecurringVaultTest, RecurringFileIsWrittenOnlyWithSchedulesAndReadBack) {
  StoreState s = load();
  EXPECT_EQ(encodeStore(s).find("recurring.json"), nullptr);  // vaults without schedules are unchanged
  // The unknown field "futur" and the entry "x", which is no schedule at all, must both survive
  // reading and writing unchanged.
  s.recurring = schedulesFromJson(json::parse(R"([{"id": "r1", "debut": "2024-01-05", "futur": [1]}, "x"])"));
  write(s);
  EXPECT_EQ(readText(std::filesystem::path(vault()) / "recurring.json"),
            "[\n  {\n    \"id\": \"r1\",\n    \"debut\": \"2024-01-05\",\n    \"futur\": [\n      1\n    ]\n  },\n  \"x\"\n]");
  StoreState back = load();
  ASSERT_EQ(back.recurring.size(), 2u);
  EXPECT_EQ(back.recurring[0].debut, "2024-01-05");
  EXPECT_EQ(json::write(schedulesToJson(back.recurring)), json::write(schedulesToJson(s.recurring)));
  test::CliResult check = cli("check '" + vault() + "'");
  EXPECT_EQ(check.code, 0) << check.out;
  // The entry "x" is counted as well, hence 2.
  EXPECT_NE(check.out.find("2 échéances (dont 0 supprimée)"), std::string::npos) << check.out;
  // "{}" is valid JSON but not a list, so check has to report the content and end with 1.
  test::writeText(std::filesystem::path(vault()) / "recurring.json", "{}");
  check = cli("check '" + vault() + "'");
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find("recurring.json : pas une liste d'échéances"), std::string::npos) << check.out;
}

TEST_F(RecurringVaultTest, TwoPostsAtOnceEndWithOneRecordPerOccurrence) {
  std::string id = addRent("2024-01-31");
  pid_t pids[2];
  // Both processes are started before either is waited for, so that their updates can overlap.
  for (int p = 0; p < 2; ++p) {
    std::vector<std::string> words{FENDIX_CLI_PATH, "post", vault(), "--jusqu-au", "2024-06-30"};
    std::vector<char*> argv;
    // argv points into the strings of words, which must therefore stay alive and unchanged until
    // the spawn; the list ends with a null pointer as for exec.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns the error number itself, 0 on success, and does not search PATH.
    ASSERT_EQ(posix_spawn(&pids[p], argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Both must succeed, including the one that finds the occurrences already posted.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The day is cut to the length of the month but counted from the start date: 31 January gives 29
  // February, then 31 March again, not 29 March.
  std::map<std::string, int> expected{{"2024-01-31", 1}, {"2024-02-29", 1}, {"2024-03-31", 1},
                                      {"2024-04-30", 1}, {"2024-05-31", 1}, {"2024-06-30", 1}};
  EXPECT_EQ(occurrences(load(), id), expected);
  // Asked again, nothing is due.
  test::CliResult again = cli("post '" + vault() + "' --jusqu-au 2024-06-30 --json");
  EXPECT_EQ(again.out, "{\n  \"posted\": []\n}\n");
}

TEST_F(RecurringVaultTest, ADeletedOccurrenceNeverReturns) {
  std::string id = addRent("2024-01-05");
  // Posts January, February and March.
  ASSERT_EQ(cli("post '" + vault() + "' --jusqu-au 2024-03-05").code, 0);
  StoreState s = load();
  // The February record is marked, not taken out of the list: its id in the ledger is what tells a
  // later post that this date is done.
  for (Transaction& t : s.transactions)
    if (t.id == occurrenceId(id, "2024-02-05")) markDeleted(t, "2024-02-06T00:00:00.000Z");
  write(s);
  test::CliResult r = cli("post '" + vault() + "' --jusqu-au 2024-05-05 --json");
  EXPECT_EQ(json::parse(r.out), json::parse(R"({"posted": [")" + id + R"(:2024-04-05", ")" + id + R"(:2024-05-05"]})"));
  StoreState after = load();
  // January to May make five dates, the deleted February among them.
  EXPECT_EQ(occurrences(after, id).size(), 5u);
  for (const Transaction& t : after.transactions)
    if (t.id == occurrenceId(id, "2024-02-05")) {
      EXPECT_TRUE(t.has(Transaction::kDeletedAt));
    }
  // list shows the next one the ledger lacks.
  test::CliResult list = cli("recurring list '" + vault() + "' --json");
  EXPECT_EQ(json::parse(list.out).asArray().at(0).find("prochaine")->asString(), "2024-06-05");
}

TEST_F(RecurringVaultTest, DevicesThatDisagreeConvergeOnOneRecordPerOccurrence) {
  std::string id = addRent("2024-01-05");
  StoreState base = load();
  // Device A: clock a day ahead, posts the 5 March on the 4th. Device B posts on the 5th.
  // Meanwhile A changes the amount: its later postings carry the new amount and its stamp.
  StoreState a = base, b = base;
  // Posts in memory the way a device would, without fendix-cli, so the test decides the order of
  // events and the stamps exactly.
  auto post = [](StoreState& s, const std::string& upTo) {
    std::vector<Occurrence> due = pendingOccurrences(s.recurring, ledgerOccurrences(s.transactions), upTo,
                                                     Posting::automaticOnly);
    // The occurrences point to their schedules in s.recurring; the loop adds only to
    // s.transactions, so those pointers stay valid.
    for (const Occurrence& o : due) {
      Transaction t = occurrenceMovement(o);
      // The stamp comes from the schedule, not from a clock. Two devices posting the same
      // occurrence of the same schedule get equal stamps, so neither clock decides the merge.
      t.setUpdatedAt(o.schedule->updatedAt);
      s.transactions.push_back(std::move(t));
    }
  };
  // A has January to March at -850 before the change, then April at -900. B posts all four months
  // at -850 with the older stamp.
  post(a, "2024-03-05");
  a.recurring[0].set("montant", -900.0);
  a.recurring[0].set("updatedAt", "2998-01-01T00:00:00.000Z");  // later than the stamp fendix-cli gave
  post(a, "2024-04-05");
  post(b, "2024-04-05");
  // B deletes January, which A posted too: the deletion wins on both sides.
  for (Transaction& t : b.transactions)
    if (t.id == occurrenceId(id, "2024-01-05")) markDeleted(t, "2999-01-01T00:00:00.000Z");

  // The merge is run with each device in turn as the local side, because the result must not
  // depend on which one syncs.
  for (const auto& [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
    StoreState merged = mergeStoreStates(first, second).merged;
    std::map<std::string, int> counts = occurrences(merged, id);
    EXPECT_EQ(counts.size(), 4u);
    for (const auto& [date, n] : counts) EXPECT_EQ(n, 1) << date;
    ASSERT_EQ(merged.recurring.size(), 1u);
    EXPECT_EQ(merged.recurring[0].montant, -900);  // the later schedule
    for (const Transaction& t : merged.transactions) {
      if (t.id == occurrenceId(id, "2024-01-05")) {
        EXPECT_TRUE(t.has(Transaction::kDeletedAt));
      }
      // Posted by both before the change: the same record. After it: A's posting wins.
      if (t.id == occurrenceId(id, "2024-03-05")) {
        // Both records carry the old schedule's stamp and the same amount, so the tie gives -850
        // in either order.
        EXPECT_EQ(t.montant, -850);
      }
      if (t.id == occurrenceId(id, "2024-04-05")) {
        // A's April has the changed schedule's 2998 stamp, later than the one on B's -850.
        EXPECT_EQ(t.montant, -900);
      }
    }
    // After the merge nothing is due again, not even the deleted January.
    EXPECT_TRUE(pendingOccurrences(merged.recurring, ledgerOccurrences(merged.transactions), "2024-04-05",
                                   Posting::automaticOnly)
                    .empty());
  }
}

TEST_F(RecurringVaultTest, PausedRemovedAndToConfirmSchedulesPostNothing) {
  std::string paused = addRent("2024-01-05");
  std::string removed = addRent("2024-01-06");
  std::string toConfirm = addRent("2024-01-07", "--confirmer");
  EXPECT_EQ(cli("recurring pause '" + vault() + "' " + paused).code, 0);
  EXPECT_EQ(cli("recurring remove '" + vault() + "' " + removed).code, 0);
  // By 31 March each of the three schedules has had three dates, so an empty result comes from
  // their state and not from the date limit.
  test::CliResult r = cli("post '" + vault() + "' --jusqu-au 2024-03-31");
  EXPECT_EQ(r.out, "Aucune échéance à passer.\n");
  EXPECT_TRUE(load().transactions.empty());
  test::CliResult list = cli("recurring list '" + vault() + "' --json");
  json::Value shown = json::parse(list.out);
  ASSERT_EQ(shown.asArray().size(), 2u);  // the removed one is not listed
  // The schedules are listed in the order they were added: the paused one, then the one to
  // confirm.
  EXPECT_EQ(*shown.asArray()[0].find("pause"), json::Value(true));
  EXPECT_EQ(*shown.asArray()[1].find("confirmer"), json::Value(true));
  // A removed schedule is answered like an unknown id, with code 2.
  EXPECT_EQ(cli("recurring pause '" + vault() + "' " + removed).code, 2);
  EXPECT_EQ(cli("recurring remove '" + vault() + "' inconnue").code, 2);
}

TEST_F(RecurringVaultTest, BadArgumentsAreUsageErrors) {
  // In turn: a day that does not exist, an unknown unit, an interval of zero, an end date together
  // with a count, a missing description, an unknown subcommand and a limit that is no date.
  for (const std::string& args :
       {"recurring add '" + vault() + "' --description L --montant -1 --panier Besoin --debut 2024-02-30",
        "recurring add '" + vault() + "' --description L --montant -1 --panier Besoin --debut 2024-02-01 --unite mois2",
        "recurring add '" + vault() + "' --description L --montant -1 --panier Besoin --debut 2024-02-01 --tous 0",
        "recurring add '" + vault() + "' --description L --montant -1 --panier Besoin --debut 2024-02-01 --fin 2024-03-01 --nombre 2",
        "recurring add '" + vault() + "' --montant -1 --panier Besoin --debut 2024-02-01",
        "recurring frobnicate '" + vault() + "'", "post '" + vault() + "' --jusqu-au demain"}) {
    test::CliResult r = cli(args);
    EXPECT_EQ(r.code, 2) << args << "\n" << r.err;
  }
  // Checked after all the refusals: none of them left a schedule behind.
  EXPECT_EQ(load().recurring.size(), 0u);
}

TEST_F(RecurringVaultTest, TheJsonExportCarriesTheSchedulesAndTheImportBringsThemBack) {
  std::string id = addRent("2024-01-05", "--nombre 3");
  test::CliResult exported = cli("export --json '" + vault() + "'");
  ASSERT_EQ(exported.code, 0) << exported.err;
  json::Value doc = json::parse(exported.out);
  ASSERT_TRUE(doc.find("recurring"));
  EXPECT_EQ(doc.find("recurring")->asArray().at(0).find("id")->asString(), id);
  LedgerSnapshot back = parseSnapshotJson(exported.out);
  ASSERT_EQ(back.recurring.size(), 1u);
  EXPECT_EQ(back.recurring[0].nombre, 3);
  // Reading the export and writing it again must give the same bytes, apart from one final newline
  // in the output, which is cut off before comparing.
  EXPECT_EQ(serializeSnapshot(back), exported.out.substr(0, exported.out.size() - (exported.out.ends_with("\n") ? 1 : 0)));
}

TEST_F(RecurringVaultTest, ForecastCountsTheCyclesOccurrencesStillToCome) {
  // The salary of 27 March belongs to the cycle "2024 avril": a cycle starts before the month it
  // is named after.
  test::CliResult add = cli("add '" + vault() + "' --date 2024-03-27 --montant 2000 --panier Revenus --description Salaire");
  ASSERT_EQ(add.code, 0) << add.err;
  std::string rent = addRent("2024-03-05");  // March's 5th is the cycle before; April's is in it
  // Every two weeks from 20 April, so the next date, 4 May, already lies outside the cycle and
  // only one is expected.
  ASSERT_EQ(cli("recurring add '" + vault() + "' --description Livret --montant -300 --panier Épargne "
                "--debut 2024-04-20 --unite semaine --tous 2 --confirmer").code, 0);
  std::string paused = addRent("2024-04-10");
  ASSERT_EQ(cli("recurring pause '" + vault() + "' " + paused).code, 0);
  // Of the schedules, only the rent has a date by then; 5 March falls in the previous cycle and so
  // leaves this cycle's figures alone.
  ASSERT_EQ(cli("post '" + vault() + "' --jusqu-au 2024-03-31").code, 0);  // March's rent only

  test::CliResult r = cli("forecast '" + vault() + "' --cycle '2024 avril' --json");
  ASSERT_EQ(r.code, 0) << r.err;
  json::Value f = json::parse(r.out);
  const json::Array& upcoming = f.find("upcoming")->asArray();
  // By hand: rent on 5 April, savings on 20 April (waiting for confirmation counts too).
  ASSERT_EQ(upcoming.size(), 2u) << r.out;
  // An occurrence id is the schedule's id, a colon and the date.
  EXPECT_EQ(upcoming[0].find("id")->asString(), rent + ":2024-04-05");
  EXPECT_EQ(upcoming[1].find("date")->asString(), "2024-04-20");
  struct Figure {
    const char* name;
    double now, expected;
  };
  // The balance goes from 2000 to 2000 - 850 - 300 = 850, and one movement plus two to come make
  // 3. Spending and savings are given as positive figures although the amounts are negative. The
  // paused schedule's 10 April adds nothing.
  for (const Figure& x : {Figure{"revenus", 2000, 2000}, Figure{"besoin", 0, 850}, Figure{"epargneBrute", 0, 300},
                          Figure{"solde", 2000, 850}, Figure{"nbTransactions", 1, 3}}) {
    EXPECT_EQ(f.find("stats")->find(x.name)->asNumber(), x.now) << x.name;
    EXPECT_EQ(f.find("expected")->find(x.name)->asNumber(), x.expected) << x.name;
  }
  EXPECT_EQ(cli("forecast '" + vault() + "' --cycle 'pas un cycle'").code, 2);
}

}  // namespace
}  // namespace fendix
