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
//   quickEntryChoices                       → see quickEntryChoices (core/entry_views.h)
//   cycleLabel {date}                       → "2024 avril"
//   addEntry {date, description, amount, income, panier, sousCategorie} → null
// History
//   historyWindow {key, direction, offset, limit} → {total, key, direction, offset, rows[]}
//   remove {id}                             → null
//   exportCsv, exportJson                   → {name, type, text}: a file download
//   confirmImport                           → true when the user accepts to replace the ledger
//   importJSON {text}                       → {duplicatesNote}: "2 mouvements en double fusionnés", or "";
//                                             fails with the reading error, changing nothing
// Statement control
//   statementOpen {text}                    → {session, headers[], choices}; fails "Fichier vide ou format non reconnu."
//   statementRead {session, choices}        → {columns, lines, ignored, next, canContinue}
//   statementRange {session, choices}       → {from, to}
//   startReconcile {session, choices, from, to} → null
//   findingsView                            → {count, countWords, current, candidates[]}
//   resolveIgnore, resolveCreate, resolveKeepTx, resolveDeleteTx, resolveAmountFromBank {id} → null
//   linkPair {appId, bankId}                → null
// `choices` are the screen's column choices: {date, label, form: "single"|"debitCredit",
// amount, debit, credit}, −1 for an unset column.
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

#include "core/cycles.h"
#include "core/entry_views.h"
#include "core/ledger_exports.h"
#include "core/ledger_views.h"
#include "drive/drive_access.h"
#include "shell/app_drive_access.h"
#include "shell/app_runtime.h"
#include "shell/bridge_async.h"
#include "shell/bridge_params.h"
#include "shell/engine_io.h"
#include "shell/ledger_view_cache.h"
#include "shell/platform_folder_dialog.h"
#include "shell/ready_methods.h"
#include "statement/statement_session.h"
#include "statement/statement_views.h"
#include "vault/imported_movements.h"
#include "vault/ledger_controller.h"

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

QuickEntry quickEntryParams(const json::Value& params) {
  QuickEntry e;
  e.date = optionalText(params, "date");
  e.description = optionalText(params, "description");
  const json::Value& amount = param(params, "amount");
  e.amount = amount.isNumber() ? amount.asNumber() : NAN;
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
  HeldCalls held;

  explicit Impl(AppRuntime& rt) : runtime(rt), io(engineContext(rt.engine())), held(rt.bridge()) {
    ControllerSettings settings;
    settings.dataFolder = rt.dataDir();
    settings.folderDialog = std::make_shared<PlatformFolderDialog>(rt);
    drive = makeAppDriveAccess(rt, io);
    settings.drive = drive;
    controller = std::make_unique<LedgerController>(io.get_executor(), std::move(settings));
    views = std::make_unique<LedgerViewCache>(*controller);
    controller->setObserver([this] { publish(); });
  }

  void publish() {
    EngineState s;
    s.ready = controller->ready();
    s.bound = controller->bound();
    s.coffreName = controller->coffreName();
    s.syncing = controller->syncing();
    s.reopening = controller->reopening();
    s.reopenError = controller->reopenError();
    s.pendingFindings = static_cast<int>(controller->pendingReconcile().size());
    s.revision = static_cast<double>(controller->revision());
    runtime.publishState(std::move(s));
    if (controller->ready() && !held.open) held.release();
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

  BridgeHandler method(Task<json::Value> (Impl::*fn)(json::Value)) {
    return awaitableMethod(io, [this, fn](json::Value p) { return (this->*fn)(std::move(p)); });
  }

  void addChooserMethods(ReadyMethods& b);
  void addDashboardMethods(ReadyMethods& b);
  void addHistoryMethods(ReadyMethods& b);
  void addStatementMethods(ReadyMethods& b);
};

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
  b.addSync("dashboardView", [this](const json::Value& p) {
    return dashboardView(views->visible(), controller->config(), optionalText(p, "cycle"), todayDate());
  });
  b.addSync("quickEntryChoices", [](const json::Value&) { return quickEntryChoices(todayDate()); });
  b.addSync("cycleLabel", [](const json::Value& p) -> json::Value { return cycleLabel(optionalText(p, "date")); });
  b.addSync("addEntry", [this](const json::Value& p) -> json::Value {
    controller->add(quickEntryFields(quickEntryParams(p)));
    return nullptr;
  });
}

void LedgerService::Impl::addHistoryMethods(ReadyMethods& b) {
  LedgerController& c = *controller;
  b.addSync("historyWindow", [this](const json::Value& p) {
    return views->historyWindow(orderParam(p), optionalCount(p, "offset"),
                                std::min(optionalCount(p, "limit"), kMaxWindow));
  });
  b.addSync("remove", [&c](const json::Value& p) -> json::Value {
    c.remove(requiredText(p, "id"));
    return nullptr;
  });
  b.addSync("exportCsv", [this](const json::Value&) {
    return download(csvExportFileName(todayDate()), kCsvMediaType, buildCsvExport(views->visible()));
  });
  b.addSync("exportJson", [&c](const json::Value&) {
    return download(jsonExportFileName(todayDate()), kJsonMediaType, c.exportJSON());
  });
  b.add("confirmImport", [this](json::Value, BridgeReply reply) {
    Platform* platform = runtime.platform();
    if (!platform) return reply(BridgeResult::success(false));
    platform->confirm(kImportQuestion, [reply](bool yes) { reply(BridgeResult::success(yes)); });
  });
  b.addSync("importJSON", [&c](const json::Value& p) -> json::Value {
    ImportedMovements settled = c.importJSON(requiredText(p, "text"));
    return json::Object{{"duplicatesNote", duplicatesMergedNote(settled.duplicatesMerged)}};
  });
}

void LedgerService::Impl::addStatementMethods(ReadyMethods& b) {
  LedgerController& c = *controller;
  b.addSync("statementOpen", [this](const json::Value& p) { return statement.open(optionalText(p, "text")); });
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
    return nullptr;
  });
  b.addSync("findingsView", [this](const json::Value&) {
    return findingsView(controller->pendingReconcile(), views->visible());
  });
  using Resolve = void (LedgerController::*)(std::string_view);
  const std::pair<const char*, Resolve> resolutions[] = {
      {"resolveIgnore", &LedgerController::resolveIgnore},
      {"resolveCreate", &LedgerController::resolveCreate},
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
