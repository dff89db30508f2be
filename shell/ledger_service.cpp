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
//   importJSON {text}                       → null; fails with the reading error, changing nothing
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

#include "shell/ledger_service.h"

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "core/cycles.h"
#include "core/entry_views.h"
#include "core/ledger_exports.h"
#include "core/ledger_views.h"
#include "drive/drive_access.h"
#include "drive/oauth_loopback.h"
#include "shell/app_runtime.h"
#include "shell/bridge_async.h"
#include "shell/engine_io.h"
#include "statement/read_statement.h"
#include "statement/statement_views.h"
#include "vault/ledger_controller.h"

namespace fendix::shell {

namespace asio = boost::asio;

namespace {

constexpr const char* kImportQuestion = "Remplacer TOUTES les données actuelles par ce fichier JSON ?";
constexpr const char* kNoStatement = "Relevé introuvable : choisissez le fichier à nouveau.";
constexpr std::size_t kMaxWindow = 1000;

const json::Value& param(const json::Value& params, std::string_view key) {
  static const json::Value none;
  const json::Value* v = params.find(key);
  return v ? *v : none;
}

std::string textParam(const json::Value& params, std::string_view key) {
  const json::Value& v = param(params, key);
  return v.isString() ? v.asString() : std::string();
}

std::size_t countParam(const json::Value& params, std::string_view key) {
  const json::Value& v = param(params, key);
  if (!v.isNumber() || !(v.asNumber() >= 0)) return 0;
  return static_cast<std::size_t>(std::min(v.asNumber(), 1e15));
}

// The platform's folder dialog, asked on the engine thread; the answer comes back there.
class PlatformFolderDialog : public FolderDialog {
 public:
  explicit PlatformFolderDialog(AppRuntime& runtime) : runtime_(runtime) {}

  Task<std::vector<std::string>> choose(FolderDialogOptions options) override {
    Platform* platform = runtime_.platform();
    if (!platform) co_return std::vector<std::string>{};
    // The answer wakes this wait by cancelling the timer (no temporaries with state in
    // the co_await expression: g++ 12 destroys those twice). A platform may answer at
    // once, before the wait starts: then there is nothing to wait for.
    auto answer = std::make_shared<Answer>(co_await asio::this_coro::executor);
    answer->timer.expires_at(asio::steady_timer::time_point::max());
    platform->pickFolder(options.title, [answer](std::optional<std::string> path) {
      if (path) answer->chosen.push_back(std::move(*path));
      answer->answered = true;
      answer->timer.cancel();
    });
    boost::system::error_code ignored;
    if (!answer->answered) co_await answer->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_return std::move(answer->chosen);
  }

 private:
  struct Answer {
    explicit Answer(asio::any_io_executor executor) : timer(std::move(executor)) {}
    asio::steady_timer timer;
    std::vector<std::string> chosen;
    bool answered = false;
  };
  AppRuntime& runtime_;
};

json::Value recentEntry(const StoreBinding& b) {
  bool drive = b.backend == "drive";
  return json::Object{{"binding", storeBindingToJson(b)},
                      {"name", bindingName(b)},
                      {"location", drive ? std::string("Google Drive") : b.path},
                      {"kind", drive ? "drive" : "local"}};
}

HistoryOrder orderParam(const json::Value& params) {
  HistoryOrder order;
  order.key = textParam(params, "key") == "montant" ? HistoryKey::Montant : HistoryKey::Date;
  order.direction = textParam(params, "direction") == "asc" ? SortDirection::Ascending : SortDirection::Descending;
  return order;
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

  // The visible movements and the history's order, kept while the ledger stays the same.
  std::uint64_t visibleRevision = ~std::uint64_t{0};
  std::vector<Transaction> visible;
  struct SortedHistory {
    std::uint64_t revision;
    HistoryOrder order;
    std::vector<std::size_t> indices;
  };
  std::optional<SortedHistory> sorted;

  // The statement file of the control screen, read once, and its last reading.
  int statementSession = 0;
  std::optional<ParsedCsv> statement;
  std::optional<json::Value> readChoices;
  StatementReadResult read;

  explicit Impl(AppRuntime& rt) : runtime(rt), io(engineContext(rt.engine())) {
    ControllerSettings settings;
    settings.dataFolder = rt.dataDir();
    settings.folderDialog = std::make_shared<PlatformFolderDialog>(rt);
    drive = makeDriveAccess(rt, io);
    settings.drive = drive;
    controller = std::make_unique<LedgerController>(io.get_executor(), std::move(settings));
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
  }

  const std::vector<Transaction>& visibleNow() {
    if (visibleRevision != controller->revision()) {
      visible = controller->visibleTransactions();
      visibleRevision = controller->revision();
    }
    return visible;
  }

  json::Value historyWindow(const json::Value& params) {
    const std::vector<Transaction>& list = visibleNow();
    HistoryOrder order = orderParam(params);
    if (!sorted || sorted->revision != visibleRevision || sorted->order.key != order.key ||
        sorted->order.direction != order.direction)
      sorted = SortedHistory{visibleRevision, order, historyOrder(list, order)};
    return historyRows(list, sorted->indices, order, countParam(params, "offset"),
                       std::min(countParam(params, "limit"), kMaxWindow));
  }

  json::Value addEntry(const json::Value& params) {
    QuickEntry e;
    e.date = textParam(params, "date");
    e.description = textParam(params, "description");
    const json::Value& amount = param(params, "amount");
    e.amount = amount.isNumber() ? amount.asNumber() : NAN;
    e.income = param(params, "income") == json::Value(true);
    e.panier = textParam(params, "panier");
    e.sousCategorie = textParam(params, "sousCategorie");
    controller->add(quickEntryFields(std::move(e)));
    return nullptr;
  }

  // The statement file of `params`' session, read with its choices (read again only
  // when the choices changed).
  const StatementReadResult& readWith(const json::Value& params, bool& mapped) {
    const json::Value& session = param(params, "session");
    if (!statement || !session.isNumber() || session.asNumber() != statementSession)
      throw std::runtime_error(kNoStatement);
    const json::Value& choices = param(params, "choices");
    std::optional<ColumnMapping> mapping = mappingFromChoices(choicesFromJson(choices));
    mapped = mapping.has_value();
    if (!readChoices || *readChoices != choices) {
      read = mapping ? readStatement(*statement, *mapping) : StatementReadResult{};
      readChoices = choices;
    }
    return read;
  }

  json::Value statementOpen(const json::Value& params) {
    ParsedCsv csv = parseCsv(textParam(params, "text"));
    if (csv.headers.empty()) throw std::runtime_error("Fichier vide ou format non reconnu.");
    json::Array headers;
    for (const std::string& h : csv.headers) headers.emplace_back(h);
    json::Value choices = choicesToJson(choicesFromGuess(guessMapping(csv)));
    statement = std::move(csv);
    readChoices.reset();
    return json::Object{{"session", ++statementSession}, {"headers", std::move(headers)}, {"choices", choices}};
  }

  json::Value startReconcile(const json::Value& params) {
    bool mapped = false;
    const StatementReadResult& lines = readWith(params, mapped);
    controller->startReconcile(lines.rows, DateRange{textParam(params, "from"), textParam(params, "to")});
    return nullptr;
  }

  // Google Drive: the sign-in waits for the code the shell's loopback listener receives,
  // and opens Google's page in the user's browser through the platform.
  static std::shared_ptr<drive::DriveAccess> makeDriveAccess(AppRuntime& rt, asio::io_context& io) {
    drive::LoopbackCodeWaiter::Listener listener{
        [&rt]() -> std::optional<std::uint16_t> {
          LoopbackListener* l = rt.loopback();
          return l ? std::optional<std::uint16_t>(l->port()) : std::nullopt;
        },
        [&rt](std::optional<std::string> state) {
          if (LoopbackListener* l = rt.loopback()) l->expectState(std::move(state));
        }};
    auto waiter = std::make_shared<drive::LoopbackCodeWaiter>(io.get_executor(), std::move(listener));
    rt.setOAuthCodeHandler([waiter](std::string code) { waiter->deliver(std::move(code)); });
    drive::DriveSettings settings;
    settings.loopback = waiter;
    settings.openUrl = [&rt](std::string url) {
      if (Platform* p = rt.platform()) p->openUrl(std::move(url));
    };
    settings.dataFolder = rt.dataDir();
    return std::make_shared<drive::DriveAccess>(std::move(settings));
  }

  Task<json::Value> connectDrive(json::Value) {
    co_await drive->connectDrive();
    co_return nullptr;
  }
  Task<json::Value> driveListFolders(json::Value params) {
    std::vector<drive::DriveFolder> folders = co_await drive->driveListFolders(textParam(params, "folderId"));
    json::Array out;
    for (const drive::DriveFolder& f : folders) out.emplace_back(json::Object{{"id", f.id}, {"name", f.name}});
    co_return out;
  }
  Task<json::Value> driveHasPlan(json::Value params) {
    bool has = co_await drive->driveHasPlan(textParam(params, "folderId"));
    co_return has;
  }
  Task<json::Value> openDriveAt(json::Value params) {
    co_await controller->openDriveAt(textParam(params, "folderId"), textParam(params, "name"));
    co_return nullptr;
  }

  // Named coroutines for the methods that wait (never capturing lambdas: see bridge_async.h).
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
  Task<json::Value> init() {
    co_await controller->init();
    co_return nullptr;
  }

  void addMethods(Bridge& b);
};

void LedgerService::Impl::addMethods(Bridge& b) {
  LedgerController& c = *controller;
  auto method = [this](Task<json::Value> (Impl::*fn)(json::Value)) {
    return awaitableMethod(io, [this, fn](json::Value p) { return (this->*fn)(std::move(p)); });
  };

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
  b.add("driveListFolders", method(&Impl::driveListFolders));
  b.add("driveHasPlan", method(&Impl::driveHasPlan));
  b.add("openDriveAt", method(&Impl::openDriveAt));

  b.addSync("dashboardView", [this](const json::Value& p) {
    return dashboardView(visibleNow(), controller->config(), textParam(p, "cycle"), todayDate());
  });
  b.addSync("quickEntryChoices", [](const json::Value&) { return quickEntryChoices(todayDate()); });
  b.addSync("cycleLabel", [](const json::Value& p) -> json::Value { return cycleLabel(textParam(p, "date")); });
  b.addSync("addEntry", [this](const json::Value& p) { return addEntry(p); });

  b.addSync("historyWindow", [this](const json::Value& p) { return historyWindow(p); });
  b.addSync("remove", [&c](const json::Value& p) -> json::Value {
    c.remove(stringParam(p, "id"));
    return nullptr;
  });
  b.addSync("exportCsv", [this](const json::Value&) {
    return download(csvExportFileName(todayDate()), kCsvMediaType, buildCsvExport(visibleNow()));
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
    c.importJSON(stringParam(p, "text"));
    return nullptr;
  });

  b.addSync("statementOpen", [this](const json::Value& p) { return statementOpen(p); });
  b.addSync("statementRead", [this](const json::Value& p) {
    bool mapped = false;
    const StatementReadResult& r = readWith(p, mapped);
    return statementReadView(*statement, r, mapped);
  });
  b.addSync("statementRange", [this](const json::Value& p) -> json::Value {
    bool mapped = false;
    DateRange range = defaultDateRange(readWith(p, mapped).rows);
    return json::Object{{"from", range.from}, {"to", range.to}};
  });
  b.addSync("startReconcile", [this](const json::Value& p) { return startReconcile(p); });
  b.addSync("findingsView", [this](const json::Value&) {
    return findingsView(controller->pendingReconcile(), visibleNow());
  });
  using Resolve = void (LedgerController::*)(std::string_view);
  const std::pair<const char*, Resolve> resolutions[] = {
      {"resolveIgnore", &LedgerController::resolveIgnore},
      {"resolveCreate", &LedgerController::resolveCreate},
      {"resolveKeepTx", &LedgerController::resolveKeepTx},
      {"resolveDeleteTx", &LedgerController::resolveDeleteTx},
      {"resolveAmountFromBank", &LedgerController::resolveAmountFromBank},
  };
  for (auto [name, fn] : resolutions) {
    b.addSync(name, [&c, fn](const json::Value& p) -> json::Value {
      (c.*fn)(stringParam(p, "id"));
      return nullptr;
    });
  }
  b.addSync("linkPair", [&c](const json::Value& p) -> json::Value {
    c.linkPair(stringParam(p, "appId"), stringParam(p, "bankId"));
    return nullptr;
  });
}

LedgerService::LedgerService(AppRuntime& runtime) : impl_(std::make_unique<Impl>(runtime)) {
  impl_->addMethods(runtime.bridge());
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

void AppRuntime::saveBeforeExit(std::chrono::milliseconds limit) {
  if (ledger_) ledger_->saveBeforeExit(limit);
}

void AppRuntime::startLedger() {
  engine_.invoke([this] { ledger_ = std::make_unique<LedgerService>(*this); });
}

}  // namespace fendix::shell
