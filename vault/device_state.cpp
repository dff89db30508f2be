#include "vault/device_state.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "core/system_error_text.h"

namespace fendix {
namespace {

constexpr const char* kAppStore = "app";
constexpr const char* kBindingsStore = "bindings";

std::string quotedName(std::string_view store) {
  if (store != kAppStore && store != kBindingsStore)
    throw std::invalid_argument("magasin inconnu : " + std::string(store));
  return "\"" + std::string(store) + "\"";
}

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  bool ok() const { return stmt_ != nullptr; }
  bool bind(int at, std::string_view text) {
    return sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The data folder holds the device copy of the whole ledger: only its owner may enter it.
// Folders made here are 0700 whatever the umask (XDG's rule for the folders it names), and
// one left open by an earlier release is closed. A filesystem that keeps no permissions
// refuses the chmod; the store still opens there.
void makePrivateFolder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) break;
    missing.push_back(p);
  }
  for (auto p = missing.rbegin(); p != missing.rend(); ++p)
    if (::mkdir(p->c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("Base locale inaccessible : " + systemErrorText(errno) + " (" + p->string() +
                               ")");
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
    ::chmod(folder.c_str(), st.st_mode & 07700);
}

// SQLite's messages are English: the system's error behind a file fault, or our words for
// the usual codes, and SQLite's own message only for the rest.
std::string sqliteErrorText(sqlite3* db, int rc) {
  int primary = rc & 0xff;
  bool fileFault = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL ||
                   primary == SQLITE_READONLY || primary == SQLITE_PERM;
  if (int error = db ? sqlite3_system_errno(db) : 0; fileFault && error != 0) return systemErrorText(error);
  switch (primary) {
    case SQLITE_FULL: return "disque plein";
    case SQLITE_READONLY: return "base en lecture seule";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "permission refusée";
    case SQLITE_CANTOPEN: return "fichier de la base impossible à ouvrir";
    case SQLITE_IOERR: return "erreur d'entrée-sortie sur le disque";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "base endommagée";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "base occupée par un autre programme";
    case SQLITE_NOMEM: return "mémoire insuffisante";
    default: return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  }
}

}  // namespace

SqliteFile::SqliteFile(const std::filesystem::path& file) {
  makePrivateFolder(file.parent_path());
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = sqliteErrorText(db_, db_ ? sqlite3_extended_errcode(db_) : rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("Base locale inaccessible : " + message + " (" + file.string() + ")");
  }
  try {
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

SqliteFile::~SqliteFile() { sqlite3_close(db_); }

void SqliteFile::fail(const std::string& what) {
  throw std::runtime_error("Base locale : " + what + " : " + sqliteErrorText(db_, sqlite3_extended_errcode(db_)));
}

void SqliteFile::exec(const std::string& sql) {
  char* error = nullptr;
  if (int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
    sqlite3_free(error);
    std::string message = sqliteErrorText(db_, sqlite3_extended_errcode(db_));
    throw std::runtime_error("Base locale : " + message);
  }
}

std::optional<std::string> SqliteFile::queryText(const std::string& sql, std::string_view key) {
  Statement st(db_, sql);
  if (!st.ok() || !st.bind(1, key)) fail("lecture");
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) fail("lecture");
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
  if (!text) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st.get(), 0)));
}

void SqliteFile::run(const std::string& sql, std::initializer_list<std::string_view> params) {
  Statement st(db_, sql);
  if (!st.ok()) fail("écriture");
  int at = 1;
  for (std::string_view p : params)
    if (!st.bind(at++, p)) fail("écriture");
  if (sqlite3_step(st.get()) != SQLITE_DONE) fail("écriture");
}

int SqliteFile::userVersion() {
  Statement st(db_, "PRAGMA user_version");
  if (!st.ok() || sqlite3_step(st.get()) != SQLITE_ROW) fail("version");
  return sqlite3_column_int(st.get(), 0);
}

DeviceDatabase::DeviceDatabase(const std::filesystem::path& folder)
    : file_(folder / (std::string(kName) + ".sqlite3")) {
  if (file_.userVersion() == kVersion) return;
  file_.exec("BEGIN IMMEDIATE");
  try {
    int version = file_.userVersion();  // again, now that no other writer can change it
    if (version > kVersion)
      throw std::runtime_error("Base locale " + std::string(kName) + " en version " + std::to_string(version) +
                               ", plus récente que " + std::to_string(kVersion) + ".");
    if (version < kVersion) {
      for (const char* store : {kAppStore, kBindingsStore})
        file_.exec("CREATE TABLE IF NOT EXISTS " + quotedName(store) + " (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
      file_.exec("PRAGMA user_version=" + std::to_string(kVersion));
    }
    file_.exec("COMMIT");
  } catch (...) {
    try {
      file_.exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

std::optional<std::string> DeviceDatabase::get(std::string_view store, std::string_view key) {
  return file_.queryText("SELECT value FROM " + quotedName(store) + " WHERE key = ?1", key);
}

void DeviceDatabase::put(std::string_view store, std::string_view key, std::string_view value) {
  file_.run("INSERT OR REPLACE INTO " + quotedName(store) + " (key, value) VALUES (?1, ?2)", {key, value});
}

PreferenceStore::PreferenceStore(const std::filesystem::path& folder) : file_(folder / "preferences.sqlite3") {
  file_.exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

std::optional<std::string> PreferenceStore::get(std::string_view key) {
  return file_.queryText("SELECT value FROM prefs WHERE key = ?1", key);
}

void PreferenceStore::set(std::string_view key, std::string_view value) {
  file_.run("INSERT OR REPLACE INTO prefs (key, value) VALUES (?1, ?2)", {key, value});
}

void PreferenceStore::remove(std::string_view key) { file_.run("DELETE FROM prefs WHERE key = ?1", {key}); }

std::optional<LedgerSnapshot> DeviceCache::load() const {
  DeviceDatabase db(folder_);
  std::optional<std::string> text = db.get(kAppStore, "data");
  if (!text) return std::nullopt;
  return parseSnapshotJson(*text);
}

void DeviceCache::save(const LedgerSnapshot& snapshot) const { saveText(serializeSnapshot(snapshot)); }

void DeviceCache::saveText(const std::string& snapshotJson) const {
  DeviceDatabase db(folder_);
  db.put(kAppStore, "data", snapshotJson);
}

std::string bindingKey(const StoreBinding& b) {
  return b.backend == "local" ? "local:" + b.path : "drive:" + b.folderId;
}

std::string bindingName(const StoreBinding& b) {
  if (b.backend != "local") return b.storeName;
  std::string_view path = b.path;
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return b.path;
  std::size_t start = path.rfind('/', end - 1);
  start = start == std::string_view::npos ? 0 : start + 1;
  return std::string(path.substr(start, end - start));
}

json::Value storeBindingToJson(const StoreBinding& b) {
  if (b.backend == "local") return json::Object{{"backend", b.backend}, {"path", b.path}};
  return json::Object{{"backend", b.backend}, {"folderId", b.folderId}, {"storeName", b.storeName}};
}

StoreBinding storeBindingFromJson(const json::Value& v) {
  auto text = [&](std::string_view key) {
    const json::Value* m = v.find(key);
    return m && m->isString() ? m->asString() : std::string();
  };
  return StoreBinding{text("backend"), text("path"), text("folderId"), text("storeName")};
}

namespace {

std::vector<StoreBinding> storedBindings(DeviceDatabase& db) {
  std::vector<StoreBinding> list;
  try {
    std::optional<std::string> text = db.get(kBindingsStore, "list");
    if (!text) return list;
    json::Value stored = json::parse(*text);
    if (!stored.isArray()) return list;
    for (const json::Value& v : stored.asArray())
      if (v.isObject()) list.push_back(storeBindingFromJson(v));
  } catch (const std::exception&) {
    list.clear();  // an unreadable list counts as none
  }
  return list;
}

}  // namespace

std::vector<StoreBinding> RecentVaults::listRecentVaults() const {
  DeviceDatabase db(folder_);
  return storedBindings(db);
}

void RecentVaults::rememberVault(const StoreBinding& binding) const {
  DeviceDatabase db(folder_);
  db.file().exec("BEGIN IMMEDIATE");
  try {
    std::vector<StoreBinding> current = storedBindings(db);
    json::Array list;
    std::unordered_set<std::string> seen;
    if (seen.insert(bindingKey(binding)).second) list.push_back(storeBindingToJson(binding));
    for (const StoreBinding& b : current)
      if (seen.insert(bindingKey(b)).second) list.push_back(storeBindingToJson(b));
    db.put(kBindingsStore, "list", json::write(json::Value(std::move(list))));
    db.file().exec("COMMIT");
  } catch (...) {
    try {
      db.file().exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

std::optional<StoreBinding> RecentVaults::latestVault() const {
  std::vector<StoreBinding> list = listRecentVaults();
  if (list.empty()) return std::nullopt;
  return list.front();
}

std::string deviceId(PreferenceStore& prefs, const IdMaker& makeId) {
  std::optional<std::string> id = prefs.get(kDeviceIdKey);
  if (id && !id->empty()) return *id;
  std::string fresh = makeId();
  prefs.set(kDeviceIdKey, fresh);
  return fresh;
}

std::optional<LedgerSnapshot> readLegacyLedger(PreferenceStore& prefs) {
  std::optional<std::string> transactions = prefs.get(kLegacyTransactionsKey);
  if (!transactions || transactions->empty()) return std::nullopt;
  std::optional<std::string> config = prefs.get(kLegacyConfigKey);
  std::optional<std::string> imported = prefs.get(kLegacyImportedKey);
  LedgerSnapshot snapshot;
  try {
    snapshot.transactions = transactionsFromJson(json::parse(*transactions));
    if (config && !config->empty()) {
      json::Value value = json::parse(*config);
      if (!value.isNull()) snapshot.config = BudgetConfig{std::move(value)};
    }
    if (imported && !imported->empty()) {
      json::Value value = json::parse(*imported);
      if (value.isArray()) snapshot.importedHashes = std::move(value.asArray());
    }
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
  snapshot.version = 1;
  return snapshot;
}

}  // namespace fendix
