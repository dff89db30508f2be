// The screens' bridge methods on a real engine thread and data folder, with the
// platform's dialogs answered by the test.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>

#include "shell/app_runtime.h"
#include "tests/support/temp_folder.h"
#include "core/cycles.h"
#include "core/ledger_exports.h"
#include "vault/device_state.h"
#include "vault/file_threads.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

namespace fendix::shell {
namespace {

// The answer of `runtime`'s bridge to one call, made on its engine thread.
BridgeResult resultOf(AppRuntime& runtime, const std::string& method, json::Value params) {
  // The lambdas hold references to this frame, which works because get() keeps the frame alive
  // until the answer has arrived. For the same reason it must be called from outside the engine
  // thread: there it would wait for a task queued behind itself. A method that never answers
  // blocks the test for good.
  std::promise<BridgeResult> answer;
  runtime.engine().post([&] {
    runtime.bridge().call(method, std::move(params), [&](BridgeResult r) { answer.set_value(std::move(r)); });
  });
  return answer.get_future().get();
}

// Each dialog calls its `done` before returning, so a bridge call that opens one needs no further
// step from the test. The tests set the answers between calls, which block until they are
// answered, and then read the recorded questions and requests.
class AnsweringPlatform : public Platform {
 public:
  std::optional<std::string> folder;
  bool yes = true;
  std::vector<std::string> asked;
  void pickFolder(std::string, std::function<void(std::optional<std::string>)> done) override { done(folder); }
  void confirm(Question question, std::function<void(bool)> done) override {
    asked.push_back(std::move(question.text));
    done(yes);
  }
  void openUrl(std::string) override {}
  // The save dialog: records what it was asked and answers `savePath`.
  std::optional<std::string> savePath;
  std::vector<SaveRequest> saves;
  std::vector<std::string> shownFolders;
  void saveFile(SaveRequest request, std::function<void(std::optional<std::string>)> done) override {
    saves.push_back(std::move(request));
    done(savePath);
  }
  void showFolder(std::string path) override { shownFolders.push_back(std::move(path)); }
};

// Gives each test its own data folder, vault folder and runtime, with the start-up already
// finished. The test body runs on the test's thread and reaches the ledger only by posting bridge
// calls to the engine thread.
class LedgerServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    runtime.setPlatform(&platform);
    runtime.startLedger();
    // Start-up goes on in the background, so this polls `state` until it says ready, for at most
    // 500 waits of 10 ms, about five seconds. Running out of tries is not reported here; the test
    // body then starts on a ledger that is not ready.
    for (int i = 0; i < 500 && call("state").find("ready")->asBool() == false; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  BridgeResult result(const std::string& method, json::Value params = nullptr) {
    return resultOf(runtime, method, std::move(params));
  }

  json::Value call(const std::string& method, json::Value params = nullptr) {
    BridgeResult r = result(method, std::move(params));
    // An EXPECT is used because an ASSERT returns without a value and cannot stand in a function
    // that returns one. A failed call therefore still hands its `value` back, and a test that
    // expects a failure has to use `result` instead.
    EXPECT_TRUE(r.ok) << method << ": " << r.message;
    return r.value;
  }

  // The order of these members matters. They are destroyed in reverse, so the runtime goes first,
  // while the platform it points to and the folders it works in still exist. It is also built last
  // because it needs the path of `data`.
  test::TempFolder data;
  test::TempFolder vaults;
  AnsweringPlatform platform;
  AppRuntime runtime{"browser", data.path()};
};

TEST_F(LedgerServiceTest, OpensALocalVaultThroughTheFolderDialogAndListsItAsRecent) {
  EXPECT_EQ(*call("state").find("reopenError"), json::Value("aucun coffre récent enregistré"));

  platform.folder.reset();  // the user closes the dialog: nothing happens
  call("openLocal");
  EXPECT_EQ(*call("state").find("bound"), json::Value(false));

  // The test does not create this folder itself; opening it as a vault is enough. The last part of
  // the path, "Budget", becomes the vault's name in the state and in the recent list.
  platform.folder = (vaults.path() / "Budget").string();
  call("openLocal");
  json::Value state = call("state");
  EXPECT_EQ(*state.find("bound"), json::Value(true));
  EXPECT_EQ(*state.find("coffreName"), json::Value("Budget"));
  json::Array recents = call("recentVaults").asArray();
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(*recents[0].find("name"), json::Value("Budget"));
  EXPECT_EQ(*recents[0].find("location"), json::Value(*platform.folder));
  EXPECT_EQ(*recents[0].find("kind"), json::Value("local"));

  // After leaving the vault, the `binding` value taken from the recent list is passed back
  // unchanged. That is enough to open the vault again without the folder dialog.
  call("switchStore");
  call("bind", json::Object{{"binding", *recents[0].find("binding")}});
  EXPECT_EQ(*call("state").find("bound"), json::Value(true));
}

TEST_F(LedgerServiceTest, AnEditJustBeforeTheAppEndsReachesTheVault) {
  platform.folder = (vaults.path() / "Budget").string();
  call("openLocal");
  call("addEntry", json::Object{{"date", "2024-03-27"}, {"description", "Dernier café"}, {"amount", 2.5},
                                {"income", false},      {"panier", "Envie"},            {"sousCategorie", ""}});
  runtime.saveBeforeExit(std::chrono::seconds(10));  // within the write's quarter second
  // A separate store reads the folder again, so the check sees what was written to disk and not
  // what the runtime still holds in memory.
  StoreState vault = runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(*platform.folder), "t").load());
  ASSERT_EQ(vault.transactions.size(), 1u);
  EXPECT_EQ(vault.transactions[0].description, "Dernier café");
}

TEST_F(LedgerServiceTest, HistoryWindowsFollowTheLedger) {
  json::Object entry{{"date", "2024-03-27"}, {"description", "Loyer"}, {"amount", 12.5},
                     {"income", false},      {"panier", "Besoin"},    {"sousCategorie", ""}};
  call("addEntry", entry);
  // A json::Object keeps its members in the order written and is indexed by position: 1 is the
  // description and 3 is `income`. Reordering the initializer above would make these two lines
  // change other fields.
  entry[1].second = "Salaire";
  entry[3].second = true;
  call("addEntry", entry);

  json::Value window = call("historyWindow", json::Object{{"key", "montant"}, {"direction", "desc"}, {"offset", 0}, {"limit", 50}});
  EXPECT_EQ(window.find("total")->asNumber(), 2);
  const json::Array& rows = window.find("rows")->asArray();
  // Which of the two rows comes first depends on their ids, so the amounts are compared as a set.
  // The id is then taken from whichever row is first, and the removal below must leave the other
  // one.
  std::set<std::string> amounts{rows[0].find("amount")->asString(), rows[1].find("amount")->asString()};
  EXPECT_EQ(amounts, (std::set<std::string>{"-12,50 €", "12,50 €"}));  // equal sizes: the id breaks the tie
  std::string id = rows[0].find("id")->asString();

  call("remove", json::Object{{"id", id}});
  json::Value after = call("historyWindow", json::Object{{"key", "montant"}, {"direction", "desc"}, {"offset", 0}, {"limit", 50}});
  ASSERT_EQ(after.find("total")->asNumber(), 1);
  EXPECT_NE(after.find("rows")->asArray()[0].find("id")->asString(), id);
  // A cycle is not a calendar month. This movement of 27 March belongs to "2024 avril", while the
  // targets test below finds one of 10 March in "2024 mars".
  EXPECT_EQ(call("dashboardView", json::Object{{"cycle", "2024 avril"}}).find("count")->asNumber(), 1);
  json::Value trends = call("trendsView");
  ASSERT_EQ(trends.find("count")->asNumber(), 1);
  EXPECT_EQ(trends.find("cycles")->asArray()[0].find("cycle")->asString(), "2024 avril");

  EXPECT_FALSE(result("addEntry", json::Object{{"description", "Rien"}, {"amount", 0}}).ok);
  // Three movements share one id and one of them is kept, so the note counts two merged. In the
  // next import the second movement has no id at all, and that does not make it a duplicate.
  json::Value repeated = call("importJSON", json::Object{{"text", R"({"transactions":[{"id":"a"},{"id":"a"},{"id":"a"}]})"}});
  EXPECT_EQ(repeated, json::Value(json::Object{{"duplicatesNote", "2 mouvements en double fusionnés"}}));
  json::Value plain = call("importJSON", json::Object{{"text", R"({"transactions":[{"id":"a"},{}]})"}});
  EXPECT_EQ(plain, json::Value(json::Object{{"duplicatesNote", ""}}));
  BridgeResult bad = result("importJSON", json::Object{{"text", "[]"}});
  EXPECT_EQ(bad.message, "Format JSON invalide : « transactions » manquant.");
}

// The page's import reads the file before it asks: a file that cannot be imported fails
// at once, naming the file and the line, and the user is never asked about it.
TEST_F(LedgerServiceTest, AnImportReadsTheFileBeforeItAsks) {
  // One movement is already in the ledger, so the checks below can tell a declined import, which
  // leaves it there, from an accepted one, which replaces it.
  call("addEntry", json::Object{{"date", "2024-03-27"}, {"description", "Loyer"}, {"amount", 700},
                                {"income", false},      {"panier", "Besoin"},    {"sousCategorie", "Logement"}});
  BridgeResult bad = result("importFile", json::Object{{"name", "sauvegarde.json"}, {"text", "{\n  \"transactions\": [\n    {,\n"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, "sauvegarde.json, ligne 3 : JSON invalide");
  EXPECT_TRUE(platform.asked.empty());

  const json::Object file{{"name", "sauvegarde.json"}, {"text", R"({"transactions":[{"id":"a"},{"id":"a"}]})"}};
  platform.yes = false;
  // Declining is an ordinary answer and not an error: the call succeeds with `imported` false, and
  // the note stays empty although the file does hold a duplicate.
  EXPECT_EQ(call("importFile", file), json::Value(json::Object{{"imported", false}, {"duplicatesNote", ""}}));
  EXPECT_EQ(call("historyWindow", json::Object{{"limit", 10}}).find("all")->asNumber(), 1);
  platform.yes = true;
  EXPECT_EQ(call("importFile", file),
            json::Value(json::Object{{"imported", true}, {"duplicatesNote", "1 mouvement en double fusionné"}}));
  // Exactly two questions were asked, one for the declined import and one for the accepted import.
  // The unreadable file added none.
  EXPECT_EQ(platform.asked, (std::vector<std::string>(2, "Remplacer TOUTES les données actuelles par ce fichier JSON ?")));
  json::Value rows = call("historyWindow", json::Object{{"limit", 10}});
  ASSERT_EQ(rows.find("all")->asNumber(), 1);
  EXPECT_EQ(rows.find("rows")->asArray()[0].find("id")->asString(), "a");
}

// In the window an export goes where the user chooses in the save dialog, which proposes
// the day's file name and opens where the latest export went; a cancelled dialog writes
// nothing, and a file that cannot be written says why.
TEST_F(LedgerServiceTest, AnExportIsSavedWhereTheUserChoosesAndItsFolderShown) {
  call("addEntry", json::Object{{"date", "2024-03-27"}, {"description", "Loyer"}, {"amount", 700},
                                {"income", false},      {"panier", "Besoin"},    {"sousCategorie", "Logement"}});
  const std::filesystem::path folder = vaults.path() / "exports";
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / "mes mouvements.csv";
  // The target already has content. The cancelled dialog must leave "ancien" in place, and the
  // later export must replace it completely.
  std::ofstream(target) << "ancien";

  platform.savePath.reset();
  EXPECT_EQ(call("saveExport", json::Object{{"format", "csv"}}), json::Value(nullptr));
  call("showExportFolder");
  EXPECT_TRUE(platform.shownFolders.empty());  // nothing exported yet
  EXPECT_EQ(test::readText(target), "ancien");

  platform.savePath = target.string();
  EXPECT_EQ(call("saveExport", json::Object{{"format", "csv"}}),
            json::Value(json::Object{{"name", "mes mouvements.csv"}, {"path", target.string()}}));
  // The saved file is compared with what `exportCsv` returns for the same ledger, so both ways of
  // exporting must produce the same text.
  EXPECT_EQ(test::readText(target), call("exportCsv").find("text")->asString());
  call("showExportFolder");
  EXPECT_EQ(platform.shownFolders, std::vector<std::string>{folder.string()});

  // The folder "absent" is never created, so the file cannot be opened for writing. The path
  // appears in the message, which lets the user see which place was refused.
  platform.savePath = (vaults.path() / "absent" / "fendix.json").string();
  BridgeResult failed = result("saveExport", json::Object{{"format", "json"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.message.starts_with("Export impossible : ")) << failed.message;
  EXPECT_NE(failed.message.find("absent"), std::string::npos) << failed.message;

  // Each call opened one dialog, in this order: cancelled, written, failed. Entry 0 proposes no
  // folder because nothing had been exported by then, and entry 2 proposes the folder of the
  // export that succeeded. The size is asserted first because the entries are indexed below.
  ASSERT_EQ(platform.saves.size(), 3u);
  EXPECT_EQ(platform.saves[0].title, "Exporter les mouvements (CSV)");
  EXPECT_EQ(platform.saves[0].name, csvExportFileName(todayDate()));
  EXPECT_EQ(platform.saves[0].folder, "");  // the platform's own choice, its downloads
  EXPECT_EQ(platform.saves[2].title, "Exporter les données (JSON)");
  EXPECT_EQ(platform.saves[2].name, jsonExportFileName(todayDate()));
  EXPECT_EQ(platform.saves[2].folder, folder.string());
}

// The correction dialog's round trip, and the state that tells the page of each change
// and undo, whichever window made it.
TEST_F(LedgerServiceTest, AMovementIsCorrectedThenTheCorrectionUndone) {
  call("addEntry", json::Object{{"date", "2024-03-27"}, {"description", "Loyer"}, {"amount", 700},
                                {"income", false},      {"panier", "Besoin"},    {"sousCategorie", "Logement"}});
  json::Value window = call("historyWindow", json::Object{{"offset", 0}, {"limit", 10}});
  std::string id = window.find("rows")->asArray()[0].find("id")->asString();
  json::Value fields = call("entryFields", json::Object{{"id", id}});
  EXPECT_EQ(fields, json::Value(json::Object{{"id", id},
                                             {"date", "2024-03-27"},
                                             {"description", "Loyer"},
                                             {"amount", 700},
                                             {"amountText", "700,00"},
                                             {"income", false},
                                             {"panier", "Besoin"},
                                             {"sousCategorie", "Logement"}}));
  // Changes and undos are numbered separately, each from 1. The addition is change 1 and the
  // correction is change 2. The two refused corrections add nothing, so after the first undo the
  // state still shows change 2 beside undo 1.
  json::Value state = call("state");
  EXPECT_EQ(*state.find("lastChange"), json::Value(json::Object{{"seq", 1}, {"label", "Mouvement ajouté"}}));
  EXPECT_EQ(*state.find("canUndo"), json::Value(true));

  json::Value edit = fields;
  edit.set("amount", "710,50");  // the dialog sends the field's text
  edit.set("income", true);      // the sign button: now an income
  call("updateEntry", edit);
  EXPECT_EQ(call("entryFields", json::Object{{"id", id}}).find("amount")->asNumber(), 710.5);
  EXPECT_EQ(call("historyWindow", json::Object{{"offset", 0}, {"limit", 10}}).find("rows")->asArray()[0].find("amount")->asString(),
            "710,50 €");
  EXPECT_EQ(call("state").find("lastChange")->find("label")->asString(), "Mouvement modifié");
  // Three decimals are refused, and so is a description made only of a space. Both refusals leave
  // the earlier correction as the latest change, which is why the undo below takes back "Mouvement
  // modifié".
  edit.set("amount", "710,505");
  EXPECT_EQ(result("updateEntry", edit).message, "Montant invalide");
  edit.set("amount", "710,50");
  edit.set("description", " ");
  EXPECT_EQ(result("updateEntry", edit).message, "La description est vide.");

  EXPECT_EQ(call("undo"), json::Value("Mouvement modifié"));
  EXPECT_EQ(call("entryFields", json::Object{{"id", id}}).find("amount")->asNumber(), 700);
  state = call("state");
  EXPECT_EQ(*state.find("lastUndo"), json::Value(json::Object{{"seq", 1}, {"label", "Mouvement modifié"}}));
  EXPECT_EQ(state.find("lastChange")->find("seq")->asNumber(), 2);
  // The second undo takes back the addition itself. The id then names no movement, and asking for
  // its fields fails with a message for the user instead of returning empty fields. With both
  // changes undone, `canUndo` turns false and a third undo is refused.
  call("undo");
  EXPECT_EQ(result("entryFields", json::Object{{"id", id}}).message,
            "Ce mouvement a été supprimé : il ne peut plus être modifié.");
  EXPECT_EQ(*call("state").find("canUndo"), json::Value(false));
  EXPECT_EQ(result("undo").message, "Rien à annuler.");
}

// The page sends the amount field's text as typed; the engine reads it.
TEST_F(LedgerServiceTest, QuickEntryAmountsAreReadFromTheTypedText) {
  // Each row goes through the field's check and through the real entry, and the two must agree.
  // "12,50" without the income flag is recorded as "-12,50 €", while "+3" gives "3,00 €" with the
  // same flag. Either a comma or a point may mark the decimals, but "1,250" is refused: three
  // digits after the comma are not read as thousands.
  const struct {
    const char* typed;
    bool income;
    const char* problem;
    const char* recorded;  // as the history writes it; "" when refused
  } cases[] = {
      {"12,50", false, "", "-12,50 €"},
      {"12.50", true, "", "12,50 €"},
      {"1\u202F250,5", false, "", "-1\u202F250,50 €"},
      {"+3", false, "", "3,00 €"},  // a typed sign wins over the direction button
      {"-3", true, "", "-3,00 €"},
      {"1,250", false, "Montant invalide", ""},
      {"12,505", false, "Montant invalide", ""},
      {"douze", false, "Montant invalide", ""},
      {"0,00", false, "Montant invalide", ""},
  };
  char name = 'a';
  for (const auto& c : cases) {
    EXPECT_EQ(call("entryAmountProblem", json::Object{{"text", c.typed}}), json::Value(c.problem)) << c.typed;
    // Each case gets its own description, "Essai-a", "Essai-b" and so on, so the text search below
    // finds that movement alone and not those added by earlier rows.
    std::string description = std::string("Essai-") + name++;
    BridgeResult added = result("addEntry", json::Object{{"date", "2024-03-27"}, {"description", description}, {"amount", c.typed},
                                                         {"income", c.income}, {"panier", "Envie"}, {"sousCategorie", ""}});
    // An empty `recorded` marks a refusal: its first character is the terminating zero, so the
    // comparison gives false and the entry must fail.
    EXPECT_EQ(added.ok, *c.recorded != 0) << c.typed << ": " << added.message;
    if (!added.ok) continue;
    json::Value found = call("historyWindow", json::Object{{"offset", 0}, {"limit", 5}, {"text", description}});
    ASSERT_EQ(found.find("total")->asNumber(), 1) << c.typed;
    EXPECT_EQ(found.find("rows")->asArray()[0].find("amount")->asString(), c.recorded) << c.typed;
  }
  EXPECT_EQ(result("addEntry", json::Object{{"description", "Rien"}, {"amount", "12,505"}}).message, "Montant invalide");
}

TEST_F(LedgerServiceTest, StatementFileIsReadOnceAndCheckedAgainstTheLedger) {
  EXPECT_EQ(result("statementOpen", json::Object{{"text", "\n \n"}}).message, "Fichier vide ou format non reconnu.");

  json::Value opened = call("statementOpen", json::Object{{"text", "Date;Libellé;Montant\n2024-03-05;CB RESTO;-45,00\n"}});
  json::Value choices = *opened.find("choices");
  // Columns are counted from 0, so "Montant" in "Date;Libellé;Montant" is column 2.
  EXPECT_EQ(*choices.find("amount"), json::Value(2));
  // The file's text is sent once. Later calls name it by the session number and pass the column
  // choices along with it, so the same object serves each step.
  json::Object session{{"session", *opened.find("session")}, {"choices", choices}};
  EXPECT_EQ(*call("statementRead", session).find("next"), json::Value("Suivant · 1 opération"));
  EXPECT_EQ(*call("statementRange", session).find("from"), json::Value("2024-03-05"));

  // This number was not handed out by `statementOpen`. The call must say that the statement is
  // gone and not read the one that is open.
  json::Object stale{{"session", opened.find("session")->asNumber() + 1}, {"choices", choices}};
  EXPECT_EQ(result("statementRead", stale).message, "Relevé introuvable : choisissez le fichier à nouveau.");

  session.emplace_back("from", "2024-03-01");
  session.emplace_back("to", "2024-03-31");
  call("startReconcile", session);
  json::Value findings = call("findingsView");
  // The ledger is empty, so the single bank line has no counterpart and is reported as
  // "missing-app". Resolving it with `resolveCreate` adds the missing movement, which the history
  // total confirms.
  EXPECT_EQ(findings.find("count")->asNumber(), 1);
  EXPECT_EQ(*findings.find("current")->find("type"), json::Value("missing-app"));
  call("resolveCreate", json::Object{{"id", *findings.find("current")->find("id")}});
  EXPECT_TRUE(call("findingsView").find("current")->isNull());
  EXPECT_EQ(call("historyWindow", json::Object{{"offset", 0}, {"limit", 10}}).find("total")->asNumber(), 1);
}

TEST_F(LedgerServiceTest, HistoryWindowsFindByTextBasketAndCycleAsTheLedgerChanges) {
  auto add = [&](std::string date, std::string description, double amount, std::string panier) {
    call("addEntry", json::Object{{"date", date}, {"description", description}, {"amount", amount},
                                  {"income", false}, {"panier", panier}, {"sousCategorie", ""}});
  };
  // Folds a window into one line of text so that a single comparison covers the summary, the count
  // and the row order. The number after "of" is the size of the whole ledger and does not shrink
  // with the filter. The limit of 50 exceeds what is added here, so `total` must equal the number
  // of rows returned.
  auto found = [&](json::Object filter) {
    filter.insert(filter.end(), {{"key", "date"}, {"direction", "desc"}, {"offset", 0}, {"limit", 50}});
    json::Value w = call("historyWindow", filter);
    std::string texts = w.find("summary")->asString() + " of " + std::to_string(int(w.find("all")->asNumber()));
    for (const json::Value& row : w.find("rows")->asArray()) texts += " | " + row.find("description")->asString();
    EXPECT_EQ(w.find("total")->asNumber(), w.find("rows")->asArray().size());
    return texts;
  };
  add("2024-03-27", "Café crème", 12.5, "Envie");
  add("2024-02-10", "Loyer", 700, "Besoin");
  // The search ignores both case and accents: "CAFE" finds "Café crème".
  EXPECT_EQ(found({{"text", "CAFE"}}), "1 mouvement · -12,50 € of 2 | Café crème");
  EXPECT_EQ(found({{"cycle", "2024 février"}}), "1 mouvement · -700,00 € of 2 | Loyer");
  // "12,50" does match the amount of the café movement, but that one is in "Envie". The conditions
  // must all hold together, so nothing is left.
  EXPECT_EQ(found({{"text", "12,50"}, {"panier", "Besoin"}}), "0 mouvement · 0,00 € of 2");
  EXPECT_EQ(found({}), "2 mouvements · -712,50 € of 2 | Café crème | Loyer");
  // The texts searched follow the ledger: a movement added is found at once.
  add("2024-03-28", "CAFÉ noir", 2, "Envie");
  EXPECT_EQ(found({{"text", "café"}}), "2 mouvements · -14,50 € of 3 | CAFÉ noir | Café crème");

  json::Value choices = call("historyChoices");
  EXPECT_EQ(choices.find("paniers")->asArray().size(), 6u);
  // The list holds only cycles that have movements, newest first. "2024 mars" lies between these
  // two but has none, so it is missing.
  EXPECT_EQ(*choices.find("cycles"), json::Value(json::Array{"2024 avril", "2024 février"}));
}

TEST_F(LedgerServiceTest, TargetsChangeOnlyToPercentsAddingUpToAHundred) {
  json::Object targets{{"besoin", 35}, {"envie", 20}, {"developpement", 10}, {"epargne", 35}};
  EXPECT_EQ(call("cibles"), json::Value(targets));
  std::uint64_t before = call("state").find("revision")->asNumber();
  // 50 + 20 + 10 + 35 makes 115, so the change is refused as a whole. The next call fails earlier,
  // on a single field, because "35,25" has two decimals. The revision read before both calls must
  // be the same afterwards.
  EXPECT_EQ(result("setCibles", json::Object{{"besoin", 50}, {"envie", 20}, {"developpement", 10}, {"epargne", 35}}).message,
            "Le total doit faire 100 % ; il fait 115 %");
  EXPECT_EQ(result("setCibles", json::Object{{"besoin", "35,25"}, {"envie", 20}, {"developpement", 10}, {"epargne", 35}}).message,
            "L’objectif « Besoin » doit être un nombre de 0 à 100, avec au plus une décimale.");
  EXPECT_EQ(call("state").find("revision")->asNumber(), before);  // nothing changed

  // The dialog's fields as typed: the total in French, and why saving is off.
  json::Object typed{{"besoin", "17,5"}, {"envie", "20"}, {"developpement", "10.0"}, {"epargne", "40"}};
  // 17.5 + 20 + 10 + 40 makes 87.5. Each field is valid by itself, so `invalid` and `problem` stay
  // empty and only the total keeps `ok` false.
  EXPECT_EQ(call("ciblesCheck", typed),
            json::Value(json::Object{{"ok", false},
                                     {"totalOk", false},
                                     {"invalid", json::Array{}},
                                     {"total", "Le total doit faire 100 % ; il fait 87,5 %"},
                                     {"problem", ""}}));
  // Position 3 is "epargne". Raising it to 52,5 brings the sum to exactly 100, and the same typed
  // texts are then accepted. "10.0" comes back as "10" in `ciblesTexts`, so the texts are written
  // from the stored numbers.
  typed[3].second = "52,5";
  call("setCibles", typed);
  EXPECT_EQ(call("cibles"), json::Value(json::Object{{"besoin", 17.5}, {"envie", 20}, {"developpement", 10}, {"epargne", 52.5}}));
  EXPECT_EQ(call("ciblesTexts"),
            json::Value(json::Object{{"besoin", "17,5"}, {"envie", "20"}, {"developpement", "10"}, {"epargne", "52,5"}}));

  call("addEntry", json::Object{{"date", "2024-03-10"}, {"description", "Salaire"}, {"amount", 2000},
                                {"income", true}, {"panier", "Revenus"}, {"sousCategorie", ""}});
  targets = {{"besoin", 40}, {"envie", 20}, {"developpement", 10}, {"epargne", 30}};
  call("setCibles", targets);
  EXPECT_EQ(call("cibles"), json::Value(targets));
  json::Value dashboard = call("dashboardView", json::Object{{"cycle", "2024 mars"}});
  const json::Array& budget = dashboard.find("budget")->asArray();
  // The target share applies to the cycle's income: 40 % of 2000 gives the 800 € shown, with
  // nothing spent against it yet.
  EXPECT_EQ(budget[0].find("targetPct")->asNumber(), 40);
  EXPECT_EQ(budget[0].find("amounts")->asString(), "0 € / 800 €");
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast matters because char may be signed: a byte such as \xC9 would otherwise be extended
    // with one bits and spoil the other digits of the group.
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    // Three bytes form 24 bits, cut into four digits of 6 bits. When fewer bytes remain, one byte
    // gives two digits and two bytes give three, and "=" fills the rest. For the single byte "M"
    // (77) the digits are 19 and 16, so the result is "TQ==".
    for (std::size_t k = 0; k < 4; ++k) out += k <= bytes.size() - i ? kDigits[(n >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// The page hands the file's bytes: the engine decodes them (here Windows-1252) and reads
// any format; the columns the user chose for a CSV layout come back after a restart.
TEST_F(LedgerServiceTest, StatementBytesInAnyFormatAndRememberedColumns) {
  EXPECT_EQ(result("statementOpen", json::Object{{"bytes", "not base64!"}}).message,
            "Erreur de lecture : le fichier est arrivé incomplet.");
  // The header names code page 1252, where \xC9 is "É", a byte that is not valid UTF-8 here. The
  // movement has no closing tag and still counts as one. With a format that has no columns and
  // only one account there is nothing to choose, so `choices` is null.
  json::Value ofx = call("statementOpen", json::Object{{"bytes", base64("OFXHEADER:100\nCHARSET:1252\n<OFX><STMTTRN>"
                                                                       "<DTPOSTED>20240305<TRNAMT>-3.5<NAME>CAF\xC9</OFX>")}});
  EXPECT_EQ(*ofx.find("format"), json::Value("ofx"));
  EXPECT_TRUE(ofx.find("choices")->isNull());
  EXPECT_EQ(*ofx.find("summary")->find("text"), json::Value("Relevé OFX · 1 opération lue"));

  // Two label-like columns: the guess takes "Libellé", the user prefers "Détail".
  const std::string layout = "Date;Libell\xE9;D\xE9tail;Montant\n05/03/2024;CB;Caf\xE9 de la Gare;-3,50\n";
  json::Value opened = call("statementOpen", json::Object{{"bytes", base64(layout)}});
  EXPECT_EQ(opened.find("headers")->asArray().at(1), json::Value("Libellé"));
  EXPECT_EQ(*opened.find("remembered"), json::Value(false));
  json::Value choices = *opened.find("choices");
  EXPECT_EQ(*choices.find("label"), json::Value(1));
  choices.set("label", 2);
  // This is the only call that receives the changed column, so it is the one that makes the choice
  // last. The finding's label then comes from column 2, "Café de la Gare", and not from "CB" in
  // column 1.
  call("startReconcile", json::Object{{"session", *opened.find("session")}, {"choices", choices},
                                      {"from", "2024-03-01"}, {"to", "2024-03-31"}});
  EXPECT_EQ(*call("findingsView").find("current")->find("line")->find("label"), json::Value("Café de la Gare"));

  // A second runtime on the same data folder shares no memory with the first, so the columns it
  // remembers can only have come from disk.
  AppRuntime restarted{"browser", data.path()};
  auto callAgain = [&](const std::string& method, json::Value params) {
    BridgeResult r = resultOf(restarted, method, std::move(params));
    EXPECT_TRUE(r.ok) << method << ": " << r.message;
    return r.value;
  };
  restarted.startLedger();
  // Same layout, other case and spacing in the header: the remembered columns.
  json::Value again = callAgain("statementOpen", json::Object{{"text", "DATE ; libellé;DÉTAIL;Montant\n06/03/2024;x;y;1\n"}});
  EXPECT_EQ(*again.find("remembered"), json::Value(true));
  EXPECT_EQ(*again.find("choices")->find("label"), json::Value(2));
  // Another layout is guessed.
  json::Value other = callAgain("statementOpen", json::Object{{"text", "Date,Libellé,Détail,Montant\n06/03/2024,x,y,1\n"}});
  EXPECT_EQ(*other.find("remembered"), json::Value(false));
  EXPECT_EQ(*other.find("choices")->find("label"), json::Value(1));
  // "Oublier": the guess again, now and next time.
  const std::string sameLayout = "Date;Libellé;Détail;Montant\n06/03/2024;x;y;1\n";
  again = callAgain("statementOpen", json::Object{{"text", sameLayout}});
  // Forgetting answers with the guessed columns at once, so the open screen can switch back
  // without reading the file again. Opening the same layout once more shows that the choice is
  // gone from storage too.
  EXPECT_EQ(*callAgain("statementForgetColumns", json::Object{{"session", *again.find("session")}}).find("label"),
            json::Value(1));
  again = callAgain("statementOpen", json::Object{{"text", sameLayout}});
  EXPECT_EQ(*again.find("remembered"), json::Value(false));
}

// A file of several accounts: the screen is offered each of them, reads the one it
// chooses, and the choice comes back with the next file of the same accounts.
TEST_F(LedgerServiceTest, StatementAccountChosenAndRemembered) {
  // Account 111 states its period and 222 does not. The label of the first therefore shows the
  // whole of March, while the second runs from its first movement to its last, 4 to 5 March. The
  // amount "1,5" is written with a comma and must still be read as 1,50 €.
  const std::string ofx =
      "OFXHEADER:100\n<OFX>"
      "<STMTRS><BANKACCTFROM><ACCTID>111<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>"
      "<DTSTART>20240301<DTEND>20240331"
      "<STMTTRN><DTPOSTED>20240304<TRNAMT>-250<NAME>VIR VERS LIVRET</STMTTRN></BANKTRANLIST></STMTRS>"
      "<STMTRS><BANKACCTFROM><ACCTID>222<ACCTTYPE>SAVINGS</BANKACCTFROM><BANKTRANLIST>"
      "<STMTTRN><DTPOSTED>20240304<TRNAMT>250<NAME>VIR DEPUIS COMPTE</STMTTRN>"
      "<STMTTRN><DTPOSTED>20240305<TRNAMT>1,5<NAME>INTERETS</STMTTRN></BANKTRANLIST></STMTRS></OFX>";
  json::Value opened = call("statementOpen", json::Object{{"text", ofx}});
  json::Value choices = *opened.find("choices");
  // Until the user chooses, the first account in the file is read.
  EXPECT_EQ(*choices.find("account"), json::Value("111"));
  json::Object session{{"session", *opened.find("session")}, {"choices", choices}};
  json::Value view = call("statementRead", session);
  // The expected text is parsed and written again so that its spacing and line breaks do not count
  // in the comparison.
  EXPECT_EQ(json::write(*view.find("accounts")), json::write(json::parse(R"([
    {"id": "111", "type": "CHECKING", "label": "Compte 111 · compte courant · du 2024-03-01 au 2024-03-31 · 1 opération",
     "lines": 1, "from": "2024-03-01", "to": "2024-03-31"},
    {"id": "222", "type": "SAVINGS", "label": "Compte 222 · épargne · du 2024-03-04 au 2024-03-05 · 2 opérations",
     "lines": 2, "from": "2024-03-04", "to": "2024-03-05"}])")));
  EXPECT_EQ(*view.find("summary"), json::Value("Relevé OFX · 1 opération lue"));

  choices.set("account", "222");
  // The session object is built again so that the calls below carry the new account; the old one
  // was filled before the choice changed.
  session = json::Object{{"session", *opened.find("session")}, {"choices", choices}};
  view = call("statementRead", session);
  EXPECT_EQ(*view.find("account"), json::Value("222"));
  EXPECT_EQ(*view.find("next"), json::Value("Suivant · 2 opérations"));
  EXPECT_EQ(json::write(*view.find("preview")), json::write(json::parse(R"([
    {"date": "2024-03-04", "label": "VIR DEPUIS COMPTE", "amount": "250,00 €", "amountColor": "--color-positive"},
    {"date": "2024-03-05", "label": "INTERETS", "amount": "1,50 €", "amountColor": "--color-positive"}])")));
  EXPECT_EQ(*call("statementRange", session).find("from"), json::Value("2024-03-04"));
  session.emplace_back("from", "2024-03-01");
  session.emplace_back("to", "2024-03-31");
  call("startReconcile", session);
  EXPECT_EQ(call("findingsView").find("count")->asNumber(), 2);  // the savings side only

  // Opening the file again starts from account 222, although 111 comes first: the account used for
  // the reconciliation is remembered.
  json::Value again = call("statementOpen", json::Object{{"text", ofx}});
  EXPECT_EQ(*again.find("remembered"), json::Value(true));
  EXPECT_EQ(*again.find("choices")->find("account"), json::Value("222"));
}

// The answers saved with the device copy are the ones the next start gives once its
// ledger is in: the page shows the same figures whichever it got.
TEST_F(LedgerServiceTest, TheFirstAnswersSavedWithTheCopyAreTheOnesTheNextStartGives) {
  platform.folder = (vaults.path() / "Budget").string();
  call("openLocal");
  // Today's date puts the movement in the current cycle, the one the dashboard shows when asked
  // for the empty cycle.
  call("addEntry", json::Object{{"date", todayDate()}, {"description", "Café"}, {"amount", 2.5},
                                {"income", false}, {"panier", "Envie"}, {"sousCategorie", ""}});
  // The saved record holds the trends for a single number of cycles. Seven is asked for here
  // before the save and again after the restart, so that the two answers can be compared.
  call("trendsView", json::Object{{"count", 7}});
  runtime.saveBeforeExit(std::chrono::seconds(10));

  // The device copy is saved on the file threads after the vault's write.
  std::optional<FirstScreen> stored;
  // The copy may be written after saveBeforeExit has returned, so this tries again for up to about
  // five seconds.
  for (int i = 0; i < 500 && !stored; ++i) {
    stored = DeviceCache(data.path()).firstScreen();
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stored);
  AppRuntime restarted{"browser", data.path()};
  EXPECT_EQ(stored->vaultName, "Budget");
  auto callAgain = [&](const std::string& method, json::Value params) {
    BridgeResult r = resultOf(restarted, method, std::move(params));
    EXPECT_TRUE(r.ok) << method << ": " << r.message;
    return json::write(r.value);
  };
  restarted.startLedger();
  EXPECT_EQ(callAgain("dashboardView", json::Object{{"cycle", ""}}), json::write(*stored->answers.find("dashboard")));
  EXPECT_EQ(callAgain("trendsView", json::Object{{"count", 7}}),
            json::write(*stored->answers.find("trends")->find("view")));
  // The comparisons above would also succeed if both sides were equally empty. Finding the
  // movement's name shows that the answers hold real figures.
  EXPECT_NE(callAgain("dashboardView", json::Object{{"cycle", ""}}).find("Café"), std::string::npos);
}

// Browser mode serves calls before the device ledger is loaded. A change made then must
// not be replaced by the device copy when the load ends: such calls wait for it, in order.
TEST(LedgerServiceStart, CallsBeforeTheDeviceLedgerIsLoadedWaitForItInOrder) {
  test::TempFolder data;
  // The fixture is not used here because its SetUp waits until the ledger is ready, and this test
  // needs the time before that.
  AppRuntime runtime{"browser", data.path()};
  // Every file thread busy, so the device ledger's load (queued behind) waits for the test.
  std::promise<void> unblock;
  // Several tasks wait for the same signal, so each gets its own copy of a shared future; a plain
  // future can be waited on through one owner only. The tasks must be posted before startLedger,
  // or the load could take a thread first. There must also be at least as many of them as there
  // are file threads.
  std::shared_future<void> unblocked = unblock.get_future().share();
  for (int i = 0; i < 16; ++i) boost::asio::post(fileThreads(), [unblocked] { unblocked.wait(); });
  runtime.startLedger();

  std::promise<BridgeResult> added, listed, stateNow;
  // The callback keeps only a reference to the promise, so each promise has to live until its call
  // is answered.
  auto reply = [](std::promise<BridgeResult>& p) { return [&p](BridgeResult r) { p.set_value(std::move(r)); }; };
  // All three calls are made in one engine task, which fixes their order: nothing can come between
  // the addition, the history and the state.
  runtime.engine().post([&] {
    Bridge& b = runtime.bridge();
    b.call("addEntry",
           json::Object{{"date", "2024-03-27"}, {"description", "Avant le chargement"}, {"amount", 4},
                        {"income", false}, {"panier", "Envie"}, {"sousCategorie", ""}},
           reply(added));
    b.call("historyWindow", json::Object{{"offset", 0}, {"limit", 10}}, reply(listed));
    b.call("state", nullptr, reply(stateNow));
  });
  BridgeResult state = stateNow.get_future().get();  // answered at once: the engine has seen all three
  EXPECT_EQ(*state.value.find("ready"), json::Value(false));
  std::future<BridgeResult> addedLater = added.get_future(), listedLater = listed.get_future();
  // A zero wait only looks at the future: the addition is still unanswered while the load is held
  // back.
  EXPECT_EQ(addedLater.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  unblock.set_value();
  EXPECT_TRUE(addedLater.get().ok);
  // The history was asked for before the load ended, yet it counts the new movement. The waiting
  // calls were therefore run in the order in which they were made.
  BridgeResult window = listedLater.get();
  ASSERT_TRUE(window.ok) << window.message;
  EXPECT_EQ(window.value.find("total")->asNumber(), 1);

  // Still there once the start-up has settled (the reopen finds no vault).
  std::promise<BridgeResult> later;
  for (int i = 0; i < 500; ++i) {
    // A promise can be answered only once, so each pass needs a new one. The loop ends when
    // `reopenError` has a text, which shows that the attempt to reopen a vault is over.
    std::promise<BridgeResult> s;
    runtime.engine().post([&] { runtime.bridge().call("state", nullptr, reply(s)); });
    if (!s.get_future().get().value.find("reopenError")->asString().empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  runtime.engine().post([&] { runtime.bridge().call("historyWindow", json::Object{{"offset", 0}, {"limit", 10}}, reply(later)); });
  EXPECT_EQ(later.get_future().get().value.find("total")->asNumber(), 1);
}

}  // namespace
}  // namespace fendix::shell
