// Bridge methods of the ledger. Parameters and answers are JSON; a failure rejects the
// page's promise with its message. Every view model comes with its texts final (money
// formatted, words in the singular or plural) and its colours as theme tokens.
//
// Vault chooser and frame
//   recentVaults                            → [{binding, name, location, kind: "local"|"drive"}]
//   openLocal                               → null once bound, or at once when the dialog is cancelled
//   bind {binding}                          → null once bound
//   switchStore                             → null
//   refresh {silent}                        → null when done (never fails; see reopenError)
//   connectDrive                            → null once signed in to Google Drive
//   cancelSignIn                            → null; a connectDrive waiting for the browser fails
//                                             at once with "Connexion Google annulée."
//   driveListFolders {folderId}             → [{id, name}]
//   driveHasPlan {folderId}                 → true when the folder holds a vault
//   openDriveAt {folderId, name}            → null once bound
// Dashboard and quick entry
//   dashboardView {cycle}                   → see dashboardView (core/ledger_views.h)
//   trendsView {count}                      → the latest `count` cycles (12 when absent or 0), oldest
//                                             first: see trendsView (core/trends_view.h)
//   quickEntryChoices                       → see quickEntryChoices (core/entry_views.h)
//   cycleLabel {date}                       → "2024 avril"
//   addEntry {date, description, amount, income, panier, sousCategorie} → null; `amount` is
//                                             the text as typed (a number is read as its text)
//   entryAmountProblem {text}               → "" or "Montant invalide": what the form says
//                                             beside its amount field
//   cibles                                  → {besoin, envie, developpement, epargne}: the targets in percent
//   ciblesTexts                             → the same as the dialog's fields show them: "17,5"
//   ciblesCheck {besoin, envie, developpement, epargne} (texts) → {ok, totalOk, invalid[],
//                                             total, problem}: the dialog's fields as typed
//                                             (typedTargetsView)
//   setCibles {besoin, envie, developpement, epargne} → null; each a number or a text as
//                                             typed; fails unless 0–100 with at most one
//                                             decimal, adding up to 100, changing nothing
//   entryFields {id}                        → the movement as the form shows it (quickEntryOf)
//   updateEntry {id, date, description, amount, income, panier, sousCategorie} → null;
//                                             fails with quick entry's texts, changing nothing
//   undo                                    → the label of the change undone; fails "Rien à annuler."
// History
//   historyWindow {key, direction, offset, limit, text, panier, cycle}
//                                           → {total, all, summary, key, direction, offset, rows[]}:
//                                             `total` rows found by the filter (text, basket, cycle;
//                                             core/history_filter.h) of `all` visible movements
//   historyChoices                          → {paniers[], cycles[]}: what the filter's lists offer
//   remove {id}                             → null
//   exportCsv, exportJson                   → {name, type, text}: a file download (browser mode)
//   saveExport {format: "csv" | "json"}     → {name, path} once saved where the user chose in the
//                                             save dialog, null when cancelled; fails "Export
//                                             impossible : …" (the window)
//   showExportFolder                        → null: the latest export's folder in the file manager
//   importFile {name, text}                 → {imported, duplicatesNote}: reads the file first, failing
//                                             with importFailureText ("sauvegarde.json, ligne 3 : JSON
//                                             invalide"); then asks whether to replace the ledger, and
//                                             replaces it (imported true) when the user accepts
//   importJSON {text}                       → {duplicatesNote}: "2 mouvements en double fusionnés", or "";
//                                             replaces at once; fails with the reading error, changing nothing
// Statement control
//   statementOpen {bytes} or {text}         → {session, format, headers[], choices, remembered, summary}:
//                                             `bytes` is the file in Base64 (the engine decodes it),
//                                             `text` a file already decoded; fails with the reading
//                                             error ("Fichier vide ou format non reconnu.", …)
//   statementForgetColumns {session}        → the guessed choices, once the remembered ones are forgotten
//   statementRead {session, choices}        → {columns, lines, ignored, next, canContinue, summary,
//                                             accounts[], account, preview[]} (StatementSession::readView)
//   statementRange {session, choices}       → {from, to}
//   startReconcile {session, choices, from, to} → null
//   findingsView                            → {count, countWords, current, candidates[]}
//   resolveIgnore, resolveKeepTx, resolveDeleteTx, resolveAmountFromBank {id} → null
//   resolveCreate {id, panier?, sousCategorie?} → null; files the line under the basket given
//                                             (else the one the card proposes); fails
//                                             "Panier inconnu : …", changing nothing
//   linkPair {appId, bankId}                → null
// `choices` are the screen's column choices: {date, label, form: "single"|"debitCredit",
// amount, debit, credit, account}, −1 for an unset column, `account` the id of the account
// to read ("" for the first); null for a file without columns that holds one account.
// Choices that differ from the guess when the control starts are remembered on this
// device for files of the same layout (vault/remembered_columns.h).
//
// Every method above answers once the device ledger is loaded (`ready`): a call that comes
// earlier waits for it, then runs in the order received. The window's page waits for
// `ready` itself, but browser mode serves calls from its first moment, and a change made
// before the load would otherwise be replaced by the device copy when it arrives.

#include "shell/ledger_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>
#include <future>
#include <iostream>

#include "core/budget_targets.h"
#include "core/cycles.h"
#include "core/entry_views.h"
#include "core/history_filter.h"
#include "core/income_shares.h"
#include "core/ledger_exports.h"
#include "core/ledger_views.h"
#include "core/trends_view.h"
#include "drive/drive_access.h"
#include "shell/app_drive_access.h"
#include "shell/app_runtime.h"
#include "shell/base64.h"
#include "shell/bridge_async.h"
#include "shell/bridge_params.h"
#include "shell/engine_io.h"
#include "shell/export_saver.h"
#include "shell/first_screen.h"
#include "shell/ledger_view_cache.h"
#include "shell/platform_folder_dialog.h"
#include "shell/ready_methods.h"
#include "shell/startup_trace.h"
#include "statement/statement_session.h"
#include "statement/statement_views.h"
#include "vault/imported_movements.h"
#include "vault/ledger_controller.h"
#include "vault/remembered_columns.h"

namespace fendix::shell {

namespace asio = boost::asio;

namespace {

constexpr const char* kImportQuestion = "Remplacer TOUTES les données actuelles par ce fichier JSON ?";
constexpr std::size_t kMaxWindow = 1000;

json::Value recentEntry(const StoreBinding& b) {
  bool drive = b.backend == "drive";
  return json::Object{{"binding", storeBindingToJson(b)},
                      {"name", bindingName(b)},
                      {"location", drive ? std::string("Google Drive") : b.path},
                      {"kind", drive ? "drive" : "local"}};
}

HistoryOrder orderParam(const json::Value& params) {
  HistoryOrder order;
  order.key = optionalText(params, "key") == "montant" ? HistoryKey::Montant : HistoryKey::Date;
  order.direction =
      optionalText(params, "direction") == "asc" ? SortDirection::Ascending : SortDirection::Descending;
  return order;
}

HistoryFilter filterParams(const json::Value& params) {
  return HistoryFilter{optionalText(params, "text"), optionalText(params, "panier"), optionalText(params, "cycle")};
}

json::Value textList(std::vector<std::string> texts) {
  json::Array out;
  for (std::string& t : texts) out.emplace_back(std::move(t));
  return out;
}

json::Value budgetTargetsJson(const BudgetPercents& percents) {
  json::Object out;
  for (std::size_t i = 0; i < percents.size(); ++i) out.emplace_back(std::string(budgetTargetKeys()[i]), percents[i]);
  return out;
}

// Numbers as they are, texts as typed in the dialog; anything else is refused.
BudgetPercents budgetTargetsParams(const json::Value& params) {
  BudgetPercents out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const json::Value& v = param(params, budgetTargetKeys()[i]);
    out[i] = v.isString() ? readTargetPercent(v.asString()).value_or(std::nan(""))
                          : numberOrNaN(params, budgetTargetKeys()[i]);
  }
  return out;
}

std::array<std::string, 4> typedTargetsParams(const json::Value& params) {
  std::array<std::string, 4> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = optionalText(params, budgetTargetKeys()[i]);
  return out;
}

// The amount as typed; a number (from a caller other than the form) as JavaScript writes it.
std::string amountParam(const json::Value& params) {
  const json::Value& v = param(params, "amount");
  return v.isNumber() ? json::numberText(v.asNumber()) : optionalText(params, "amount");
}

QuickEntry quickEntryParams(const json::Value& params) {
  QuickEntry e;
  e.date = optionalText(params, "date");
  e.description = optionalText(params, "description");
  e.amount = amountParam(params);
  e.income = param(params, "income") == json::Value(true);
  e.panier = optionalText(params, "panier");
  e.sousCategorie = optionalText(params, "sousCategorie");
  return e;
}

json::Value download(std::string name, std::string_view type, std::string text) {
  return json::Object{{"name", std::move(name)}, {"type", type}, {"text", std::move(text)}};
}

}  // namespace

struct LedgerService::Impl {
  AppRuntime& runtime;
  asio::io_context& io;
  std::shared_ptr<drive::DriveAccess> drive;
  std::unique_ptr<LedgerController> controller;
  std::unique_ptr<LedgerViewCache> views;
  StatementSession statement;
  ExportSaver exports{runtime};
  HeldCalls held;
  // The answers saved with the device copy: they stand for the ledger while it is read,
  // and once it is in, until its first change (firstAnswersRevision).
  std::optional<json::Value> firstAnswers;
  std::optional<std::uint64_t> firstAnswersRevision;
  std::optional<std::size_t> trendsAsked;  // the cycles the page's trends card last asked for

  explicit Impl(AppRuntime& rt) : runtime(rt), io(engineContext(rt.engine())), held(rt.bridge()) {
    ControllerSettings settings;
    settings.dataFolder = rt.dataDir();
    settings.folderDialog = std::make_shared<PlatformFolderDialog>(rt);
    // A large ledger's merge with its vault takes the engine thread for a while: the
    // dashboard the page asks for first comes before it (or, without a page, 5 s after).
    settings.backgroundReopenDelay = std::chrono::seconds(5);
    drive = makeAppDriveAccess(rt, io);
    settings.drive = drive;
    settings.firstScreen = [this] { return firstScreenNow(); };
    settings.firstScreenRead = [this](FirstScreen stored) { showFirstScreen(std::move(stored)); };
    controller = std::make_unique<LedgerController>(io.get_executor(), std::move(settings));
    views = std::make_unique<LedgerViewCache>(*controller);
    controller->setObserver([this] { publish(); });
  }

  // Made from the views the page asks for after a change anyway: kept per revision,
  // they are made once.
  std::string firstScreenNow() {
    if (!controller->bound() || controller->transactions().empty()) return {};
    std::string today = todayDate();
    std::optional<FirstScreenTrends> trends;
    if (trendsAsked) trends = FirstScreenTrends{*trendsAsked, views->trends(*trendsAsked)};
    return firstScreenText(today, views->dashboard("", today), trends);
  }

  // The page is told what the copy will show once read (bound to the vault reopened, at
  // the revision before any change) and its first questions are answered from `stored`;
  // every other call waits for the ledger as before.
  void showFirstScreen(FirstScreen stored) {
    if (controller->ready() || !firstScreenAnswer(stored.answers, "dashboardView", json::Object{}, todayDate())) return;
    firstAnswers = std::move(stored.answers);
    EngineState s;
    s.ready = true;
    s.early = true;
    s.bound = true;
    s.coffreName = stored.vaultName;
    startupMark("first screen read");
    runtime.publishState(std::move(s));
  }

  std::optional<json::Value> earlyAnswer(std::string_view method, const json::Value& params) {
    if (!firstAnswers) return std::nullopt;
    if (firstAnswersRevision && controller->revision() != *firstAnswersRevision) {
      firstAnswers.reset();
      return std::nullopt;
    }
    std::optional<json::Value> answer = firstScreenAnswer(*firstAnswers, method, params, todayDate());
    // As after a dashboard made here: the page has its figures, the merge may come.
    if (answer && method == "dashboardView" && controller->ready()) controller->reopenNow();
    return answer;
  }

  void publish() {
    EngineState s;
    s.ready = controller->ready();
    s.bound = controller->bound();
    s.coffreName = controller->coffreName();
    s.syncing = controller->syncing();
    s.reopening = controller->reopening();
    s.reopenError = controller->reopenError();
    s.deviceCopyNotice = controller->deviceCopyNotice();
    s.pendingFindings = static_cast<int>(controller->pendingReconcile().size());
    s.revision = static_cast<double>(controller->revision());
    s.lastChangeSeq = static_cast<double>(controller->lastChange().seq);
    s.lastChangeLabel = controller->lastChange().label;
    s.lastUndoSeq = static_cast<double>(controller->lastUndo().seq);
    s.lastUndoLabel = controller->lastUndo().label;
    s.canUndo = controller->canUndo();
    runtime.publishState(std::move(s));
    if (controller->ready() && !held.open) {
      // The page's first question once a vault is open: answered from here, before the
      // vault's reopen in the background takes the engine thread.
      if (firstAnswers && controller->bound()) {
        // The stored answers are this ledger's: the first dashboard is made at its first
        // change, not now, when the page's first questions would wait behind it.
        firstAnswersRevision = controller->revision();
      } else {
        firstAnswers.reset();
        if (controller->bound()) views->dashboard("", todayDate());
        startupMark("first dashboard made");
      }
      held.release();
    }
  }

  // Named coroutines for the methods that wait (never capturing lambdas: see bridge_async.h).
  Task<json::Value> init() {
    co_await controller->init();
    co_return nullptr;
  }
  Task<json::Value> openLocal(json::Value) {
    co_await controller->openLocal();
    co_return nullptr;
  }
  Task<json::Value> bind(json::Value params) {
    co_await controller->bind(storeBindingFromJson(param(params, "binding")));
    co_return nullptr;
  }
  Task<json::Value> refresh(json::Value params) {
    co_await controller->refresh(param(params, "silent") == json::Value(true));
    co_return nullptr;
  }
  Task<json::Value> connectDrive(json::Value) {
    co_await drive->connectDrive();
    co_return nullptr;
  }
  Task<json::Value> driveListFolders(json::Value params) {
    std::vector<drive::DriveFolder> folders = co_await drive->driveListFolders(optionalText(params, "folderId"));
    json::Array out;
    for (const drive::DriveFolder& f : folders) out.emplace_back(json::Object{{"id", f.id}, {"name", f.name}});
    co_return out;
  }
  Task<json::Value> driveHasPlan(json::Value params) {
    bool has = co_await drive->driveHasPlan(optionalText(params, "folderId"));
    co_return has;
  }
  Task<json::Value> openDriveAt(json::Value params) {
    co_await controller->openDriveAt(optionalText(params, "folderId"), optionalText(params, "name"));
    co_return nullptr;
  }

  // The day's export of the ledger: its movements as CSV, or all of it as JSON.
  ExportFile exportOf(std::string_view format) {
    if (format == "csv")
      return {"Exporter les mouvements (CSV)", csvExportFileName(todayDate()), buildCsvExport(views->visible())};
    if (format == "json")
      return {"Exporter les données (JSON)", jsonExportFileName(todayDate()), controller->exportJSON()};
    throw std::invalid_argument("Format d'export inconnu : " + std::string(format));
  }
  Task<json::Value> saveExport(json::Value params) {
    ExportFile file = exportOf(optionalText(params, "format"));
    co_return co_await exports.save(std::move(file));
  }

  BridgeHandler method(Task<json::Value> (Impl::*fn)(json::Value)) {
    return awaitableMethod(io, [this, fn](json::Value p) { return (this->*fn)(std::move(p)); });
  }

  void addChooserMethods(ReadyMethods& b);
  void addDashboardMethods(ReadyMethods& b);
  void addHistoryMethods(ReadyMethods& b);
  void addStatementMethods(ReadyMethods& b);
  json::Value openStatement(const json::Value& params);
  void importFile(const json::Value& params, BridgeReply reply);
  void rememberChoices(const json::Value& choices);
};

json::Value LedgerService::Impl::openStatement(const json::Value& params) {
  const json::Value& encoded = param(params, "bytes");
  std::optional<std::string> bytes;
  if (encoded.isString()) {
    bytes = decodeBase64(encoded.asString());
    if (!bytes) throw std::invalid_argument("Erreur de lecture : le fichier est arrivé incomplet.");
  }
  json::Value opened = statement.open(bytes ? std::move(*bytes) : optionalText(params, "text"));
  bool remembered = false;
  if (statement.layout()) {
    std::optional<ColumnChoices> choices;
    try {
      choices = rememberedColumns(runtime.preferences(), *statement.layout());
    } catch (const std::exception&) {
      // An unreadable preference store only means nothing is remembered.
    }
    if (choices && statement.fitsFile(*choices)) {
      opened.set("choices", choicesToJson(*choices));
      remembered = true;
    }
  }
  opened.set("remembered", remembered);
  return opened;
}

// The file is read before the question, so a file that cannot be imported fails at once
// and the user is never asked to replace the ledger with it.
void LedgerService::Impl::importFile(const json::Value& params, BridgeReply reply) {
  auto read = std::make_shared<LedgerSnapshot>();
  try {
    *read = parseSnapshotJson(requiredText(params, "text"));
  } catch (const std::exception& e) {
    return reply(BridgeResult::failure(importFailureText(optionalText(params, "name"), e)));
  }
  auto answer = [](bool imported, std::size_t duplicates) {
    return BridgeResult::success(
        json::Object{{"imported", imported}, {"duplicatesNote", imported ? duplicatesMergedNote(duplicates) : ""}});
  };
  Platform* platform = runtime.platform();
  if (!platform) return reply(answer(false, 0));
  platform->confirm(kImportQuestion, [this, read, reply, answer](bool yes) {
    if (!yes) return reply(answer(false, 0));
    reply(answer(true, controller->importSnapshot(std::move(*read)).duplicatesMerged));
  });
}

// The user went on to the comparison with these choices: a file read with columns or an
// account other than the guessed ones is remembered for its layout; back on the guess,
// nothing is.
void LedgerService::Impl::rememberChoices(const json::Value& choices) {
  if (!statement.layout()) return;
  ColumnChoices chosen = choicesFromJson(choices);
  PreferenceStore& prefs = runtime.preferences();
  try {
    if (statement.readsAsGuessed(chosen))
      forgetColumns(prefs, *statement.layout());
    else
      rememberColumns(prefs, *statement.layout(), chosen);
  } catch (const std::exception& e) {
    std::cerr << "fendix: colonnes du relevé non mémorisées : " << e.what() << "\n";
  }
}

void LedgerService::Impl::addChooserMethods(ReadyMethods& b) {
  LedgerController& c = *controller;
  b.addSync("recentVaults", [&c](const json::Value&) -> json::Value {
    json::Array out;
    try {
      for (const StoreBinding& binding : c.recentVaults().listRecentVaults()) out.push_back(recentEntry(binding));
    } catch (const std::exception&) {
      // An unreadable list is an empty one.
    }
    return out;
  });
  b.add("openLocal", method(&Impl::openLocal));
  b.add("bind", method(&Impl::bind));
  b.add("refresh", method(&Impl::refresh));
  b.addSync("switchStore", [&c](const json::Value&) -> json::Value {
    c.switchStore();
    return nullptr;
  });
  b.add("connectDrive", method(&Impl::connectDrive));
  b.addSync("cancelSignIn", [this](const json::Value&) -> json::Value {
    drive->cancelSignIn();
    return nullptr;
  });
  b.add("driveListFolders", method(&Impl::driveListFolders));
  b.add("driveHasPlan", method(&Impl::driveHasPlan));
  b.add("openDriveAt", method(&Impl::openDriveAt));
}

void LedgerService::Impl::addDashboardMethods(ReadyMethods& b) {
  b.addSync(
      "dashboardView",
      [this](const json::Value& p) {
        json::Value view = views->dashboard(optionalText(p, "cycle"), todayDate());
        controller->reopenNow();  // the page has its first figures: the vault's merge may take the thread
        return view;
      },
      [this](const json::Value& p) { return earlyAnswer("dashboardView", p); });
  b.addSync(
      "trendsView",
      [this](const json::Value& p) {
        std::size_t count = optionalCount(p, "count");
        trendsAsked = count > 0 ? count : kTrendCycles;
        return views->trends(*trendsAsked);
      },
      [this](const json::Value& p) { return earlyAnswer("trendsView", p); });
  b.addSync("quickEntryChoices", [](const json::Value&) { return quickEntryChoices(todayDate()); });
  b.addSync("cycleLabel", [](const json::Value& p) -> json::Value { return cycleLabel(optionalText(p, "date")); });
  b.addSync("addEntry", [this](const json::Value& p) -> json::Value {
    controller->add(quickEntryFields(quickEntryParams(p)));
    return nullptr;
  });
  b.addSync("entryAmountProblem", [](const json::Value& p) -> json::Value {
    return quickEntryAmountProblem(optionalText(p, "text"));
  });
  b.addSync("cibles", [this](const json::Value&) { return budgetTargetsJson(budgetPercents(controller->config())); });
  b.addSync("ciblesTexts", [this](const json::Value&) -> json::Value {
    json::Object out;
    BudgetPercents percents = budgetPercents(controller->config());
    for (std::size_t i = 0; i < percents.size(); ++i)
      out.emplace_back(std::string(budgetTargetKeys()[i]), percentNumber(percents[i]));
    return out;
  });
  b.addSync("ciblesCheck", [](const json::Value& p) { return typedTargetsView(typedTargetsParams(p)); });
  b.addSync("setCibles", [this](const json::Value& p) -> json::Value {
    BudgetPercents percents = budgetTargetsParams(p);
    checkBudgetPercents(percents);
    controller->setCibles(ciblesWithPercents(controller->config(), percents));
    return nullptr;
  });
  b.addSync("entryFields", [this](const json::Value& p) { return quickEntryOf(controller->movement(requiredText(p, "id"))); });
  b.addSync("updateEntry", [this](const json::Value& p) -> json::Value {
    controller->update(requiredText(p, "id"), quickEntryEdit(quickEntryParams(p)));
    return nullptr;
  });
  b.addSync("undo", [this](const json::Value&) -> json::Value { return controller->undo(); });
}

void LedgerService::Impl::addHistoryMethods(ReadyMethods& b) {
  LedgerController& c = *controller;
  b.addSync("historyWindow", [this](const json::Value& p) {
    return views->historyWindow(orderParam(p), optionalCount(p, "offset"),
                                std::min(optionalCount(p, "limit"), kMaxWindow), filterParams(p));
  });
  b.addSync("historyChoices", [this](const json::Value&) -> json::Value {
    HistoryChoices choices = historyChoices(views->ledger());
    return json::Object{{"paniers", textList(std::move(choices.paniers))},
                        {"cycles", textList(std::move(choices.cycles))}};
  });
  b.addSync("remove", [&c](const json::Value& p) -> json::Value {
    c.remove(requiredText(p, "id"));
    return nullptr;
  });
  b.addSync("exportCsv", [this](const json::Value&) {
    ExportFile file = exportOf("csv");
    return download(std::move(file.name), kCsvMediaType, std::move(file.text));
  });
  b.addSync("exportJson", [this](const json::Value&) {
    ExportFile file = exportOf("json");
    return download(std::move(file.name), kJsonMediaType, std::move(file.text));
  });
  b.add("saveExport", method(&Impl::saveExport));
  b.addSync("showExportFolder", [this](const json::Value&) -> json::Value {
    exports.showFolder();
    return nullptr;
  });
  b.add("importFile", [this](json::Value p, BridgeReply reply) { importFile(p, std::move(reply)); });
  b.addSync("importJSON", [&c](const json::Value& p) -> json::Value {
    ImportedMovements settled = c.importJSON(requiredText(p, "text"));
    return json::Object{{"duplicatesNote", duplicatesMergedNote(settled.duplicatesMerged)}};
  });
}

void LedgerService::Impl::addStatementMethods(ReadyMethods& b) {
  LedgerController& c = *controller;
  b.addSync("statementOpen", [this](const json::Value& p) { return openStatement(p); });
  b.addSync("statementForgetColumns", [this](const json::Value& p) -> json::Value {
    statement.requireSession(param(p, "session"));
    if (statement.layout()) forgetColumns(runtime.preferences(), *statement.layout());
    return choicesToJson(statement.guessedChoices());
  });
  b.addSync("statementRead", [this](const json::Value& p) {
    return statement.readView(param(p, "session"), param(p, "choices"));
  });
  b.addSync("statementRange", [this](const json::Value& p) -> json::Value {
    DateRange range = statement.defaultRange(param(p, "session"), param(p, "choices"));
    return json::Object{{"from", range.from}, {"to", range.to}};
  });
  b.addSync("startReconcile", [this](const json::Value& p) -> json::Value {
    const StatementReadResult& lines = statement.lines(param(p, "session"), param(p, "choices"));
    controller->startReconcile(lines.rows, DateRange{optionalText(p, "from"), optionalText(p, "to")});
    rememberChoices(param(p, "choices"));
    return nullptr;
  });
  b.addSync("findingsView", [this](const json::Value&) {
    return findingsView(controller->pendingReconcile(), views->visible());
  });
  using Resolve = void (LedgerController::*)(std::string_view);
  const std::pair<const char*, Resolve> resolutions[] = {
      {"resolveIgnore", &LedgerController::resolveIgnore},
      {"resolveKeepTx", &LedgerController::resolveKeepTx},
      {"resolveDeleteTx", &LedgerController::resolveDeleteTx},
      {"resolveAmountFromBank", &LedgerController::resolveAmountFromBank},
  };
  for (const auto& [name, resolve] : resolutions) {
    Resolve fn = resolve;  // clang 14 cannot capture a structured binding
    b.addSync(name, [&c, fn](const json::Value& p) -> json::Value {
      (c.*fn)(requiredText(p, "id"));
      return nullptr;
    });
  }
  b.addSync("resolveCreate", [&c](const json::Value& p) -> json::Value {
    std::optional<Category> chosen;
    if (p.find("panier")) chosen = Category{requiredText(p, "panier"), optionalText(p, "sousCategorie")};
    c.resolveCreate(requiredText(p, "id"), chosen);
    return nullptr;
  });
  b.addSync("linkPair", [&c](const json::Value& p) -> json::Value {
    c.linkPair(requiredText(p, "appId"), requiredText(p, "bankId"));
    return nullptr;
  });
}

LedgerService::LedgerService(AppRuntime& runtime) : impl_(std::make_unique<Impl>(runtime)) {
  ReadyMethods b(impl_->held);
  impl_->addChooserMethods(b);
  impl_->addDashboardMethods(b);
  impl_->addHistoryMethods(b);
  impl_->addStatementMethods(b);
  impl_->publish();
  asio::co_spawn(impl_->io, impl_->init(), asio::detached);
}

LedgerService::~LedgerService() = default;

void LedgerService::saveBeforeExit(std::chrono::milliseconds limit) {
  auto saved = std::make_shared<std::promise<void>>();
  std::future<void> done = saved->get_future();
  impl_->runtime.engine().post([impl = impl_.get(), saved] {
    asio::co_spawn(impl->io, impl->controller->saveBeforeExit(), [saved](std::exception_ptr) { saved->set_value(); });
  });
  done.wait_for(limit);
}

}  // namespace fendix::shell
