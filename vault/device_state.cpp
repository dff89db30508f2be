#include "vault/device_state.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <deque>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/system_error_text.h"
#include "vault/file_memory.h"
#include "vault/process_memory.h"

namespace fendix {
namespace {

constexpr const char* kAppStore = "app";
constexpr const char* kBindingsStore = "bindings";
// The movements of the record under "data" in "app", one row each, in list order by seq.
constexpr const char* kLedgerRows = "\"app/rows\"";
// Beside "data" in "app": the page's first answers, stamped with the generation of the
// record they were saved with.
constexpr std::string_view kFirstScreenKey = "firstScreen";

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

DeviceStoreError::Kind errorKind(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DeviceStoreError::Kind::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return DeviceStoreError::Kind::Damaged;
    default: return DeviceStoreError::Kind::Other;
  }
}

std::atomic<std::chrono::milliseconds> busyTimeout{std::chrono::milliseconds(5000)};

}  // namespace

void setDeviceBusyTimeout(std::chrono::milliseconds timeout) { busyTimeout = timeout; }

SqliteFile::SqliteFile(const std::filesystem::path& file) {
  makePrivateFolder(file.parent_path());
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    std::string message = sqliteErrorText(db_, code);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DeviceStoreError(errorKind(code), "Base locale inaccessible : " + message + " (" + file.string() + ")");
  }
  try {
    sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout.load().count()));
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

SqliteFile::~SqliteFile() { sqlite3_close(db_); }

void SqliteFile::fail(const std::string& what) {
  int code = sqlite3_extended_errcode(db_);
  throw DeviceStoreError(errorKind(code), "Base locale : " + what + " : " + sqliteErrorText(db_, code));
}

void SqliteFile::exec(const std::string& sql) {
  char* error = nullptr;
  if (int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
    sqlite3_free(error);
    int code = sqlite3_extended_errcode(db_);
    throw DeviceStoreError(errorKind(code), "Base locale : " + sqliteErrorText(db_, code));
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
  int version = file_.userVersion();
  // The rows of the cached ledger's movements: a version-2 database of an earlier release
  // has none yet, and gets the table here, empty.
  if (version == kVersion) {
    file_.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kLedgerRows + " (seq INTEGER PRIMARY KEY, value TEXT NOT NULL)");
    return;
  }
  file_.exec("BEGIN IMMEDIATE");
  try {
    int version = file_.userVersion();  // again, now that no other writer can change it
    if (version > kVersion)
      throw std::runtime_error("Base locale " + std::string(kName) + " en version " + std::to_string(version) +
                               ", plus récente que " + std::to_string(kVersion) + ".");
    if (version < kVersion) {
      for (const char* store : {kAppStore, kBindingsStore})
        file_.exec("CREATE TABLE IF NOT EXISTS " + quotedName(store) + " (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
      file_.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kLedgerRows + " (seq INTEGER PRIMARY KEY, value TEXT NOT NULL)");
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

// What a stored row holds, enough to tell whether a movement must be written again: a
// hash of its id, to find it in the list, and of its text, to see whether it changed. A
// copy of each movement would tell the same, at the price of a second ledger in memory.
struct RowMark {
  std::uint64_t id = 0;
  std::uint64_t text = 0;
};

struct DeviceCache::Rows {
  std::string generation;  // of the record as this cache last read or wrote it
  // In list order, as saved; deques, as movements are put in front of the list.
  std::deque<std::int64_t> seqs;
  std::deque<RowMark> marks;
};

DeviceCache::DeviceCache(std::filesystem::path folder) : folder_(std::move(folder)) {}
DeviceCache::~DeviceCache() = default;
DeviceCache::DeviceCache(DeviceCache&&) noexcept = default;

namespace {

// Ends a failed save's transaction; the save's own error is the one worth raising.
void rollBackQuietly(SqliteFile& file) {
  try {
    file.exec("ROLLBACK");
  } catch (...) {
  }
}

// Room left between two rows for movements inserted between them later.
constexpr std::int64_t kRowGap = std::int64_t{1} << 20;

std::string newGeneration() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(rng()));
  return text;
}

// The row's text in `out`, whose memory serves the next row too.
const std::string& rowText(std::string& out, const Transaction& t) {
  out.clear();
  appendTransaction(out, t, 0);
  return out;
}

std::uint64_t idHash(std::string_view id) { return textHash(id); }

std::string headerText(const LedgerSnapshot& s, std::size_t rows, const std::string& generation) {
  json::Object o{{"version", s.version},
                 {"config", s.config.value},
                 {"importedHashes", json::Value(s.importedHashes)},
                 {"rows", static_cast<double>(rows)},
                 {"generation", generation}};
  return json::write(json::Value(std::move(o)));
}

void putFirstScreen(DeviceDatabase& db, std::string_view answers, const std::string& generation) {
  if (answers.empty()) {
    db.file().run("DELETE FROM \"app\" WHERE key = ?1", {kFirstScreenKey});
    return;
  }
  std::string text = "{\"generation\":\"" + generation + "\",\"answers\":";
  text += answers;
  text += '}';
  db.put(kAppStore, kFirstScreenKey, text);
}

std::string generationOf(const json::Value& header) {
  const json::Value* g = header.find("generation");
  return g && g->isString() ? g->asString() : std::string();
}

// True when the rows stored are the ones `rows` describes: no other process has saved
// since this cache last read or wrote them, so they may be patched.
bool storedRowsAre(const DeviceCache::Rows* rows, DeviceDatabase& db) {
  if (!rows || rows->generation.empty()) return false;
  std::optional<std::string> stored = db.get(kAppStore, "data");
  return stored && generationOf(json::parse(*stored)) == rows->generation;
}

void step(SqliteFile& file, Statement& st) {
  if (sqlite3_step(st.get()) != SQLITE_DONE) file.fail("écriture");
  sqlite3_reset(st.get());
}

// Where each movement of `now` goes: the seq of the saved row it continues (same id, in
// the same order), or a new seq between its neighbours. False when the list was reordered,
// holds an id twice, or has no room left between two rows: then every row is rewritten.
bool placeRows(const DeviceCache::Rows& saved, const std::vector<Transaction>& now, std::deque<std::int64_t>& seqs,
               std::vector<std::int64_t>& matchedOld) {
  // By the ids' hashes: two ids of one hash only cost a whole rewrite, and a movement
  // matched to another's row by them is written there, as its text differs.
  std::unordered_map<std::uint64_t, std::uint32_t> oldAt;
  oldAt.reserve(saved.marks.size());
  for (std::uint32_t i = 0; i < saved.marks.size(); ++i)
    if (!oldAt.emplace(saved.marks[i].id, i).second) return false;
  matchedOld.assign(now.size(), -1);
  std::int64_t lastOld = -1;
  std::unordered_map<std::uint64_t, char> seen;
  for (std::size_t j = 0; j < now.size(); ++j) {
    std::uint64_t id = idHash(now[j].id);
    auto it = oldAt.find(id);
    if (it == oldAt.end()) {
      if (!seen.emplace(id, 1).second) return false;
      continue;
    }
    if (static_cast<std::int64_t>(it->second) <= lastOld) return false;
    lastOld = it->second;
    matchedOld[j] = it->second;
  }
  seqs.assign(now.size(), 0);
  for (std::size_t j = 0; j < now.size();) {
    if (matchedOld[j] >= 0) {
      seqs[j] = saved.seqs[static_cast<std::size_t>(matchedOld[j])];
      ++j;
      continue;
    }
    std::size_t end = j;
    while (end < now.size() && matchedOld[end] < 0) ++end;
    std::int64_t count = static_cast<std::int64_t>(end - j);
    bool hasLow = j > 0, hasHigh = end < now.size();
    std::int64_t low = hasLow ? seqs[j - 1] : 0;
    std::int64_t high = hasHigh ? saved.seqs[static_cast<std::size_t>(matchedOld[end])] : 0;
    if (!hasLow && !hasHigh) {
      for (std::int64_t k = 0; k < count; ++k) seqs[j + k] = (k + 1) * kRowGap;
    } else if (!hasLow) {
      for (std::int64_t k = 0; k < count; ++k) seqs[j + k] = high - (count - k) * kRowGap;
    } else if (!hasHigh) {
      for (std::int64_t k = 0; k < count; ++k) seqs[j + k] = low + (k + 1) * kRowGap;
    } else {
      if (high - low <= count) return false;
      for (std::int64_t k = 0; k < count; ++k) seqs[j + k] = low + (k + 1) * (high - low) / (count + 1);
    }
    j = end;
  }
  return true;
}

// Every row anew.
void rewriteRows(SqliteFile& file, const std::vector<Transaction>& now, std::deque<std::int64_t>& seqs,
                 std::deque<RowMark>& marks) {
  file.exec(std::string("DELETE FROM ") + kLedgerRows);
  Statement insert(file.handle(), std::string("INSERT INTO ") + kLedgerRows + " (seq, value) VALUES (?1, ?2)");
  if (!insert.ok()) file.fail("écriture");
  seqs.resize(now.size());
  marks.resize(now.size());
  std::string text;
  for (std::size_t j = 0; j < now.size(); ++j) {
    seqs[j] = static_cast<std::int64_t>(j + 1) * kRowGap;
    rowText(text, now[j]);
    marks[j] = RowMark{idHash(now[j].id), textHash(text)};
    sqlite3_bind_int64(insert.get(), 1, seqs[j]);
    if (!insert.bind(2, text)) file.fail("écriture");
    step(file, insert);
  }
}

// The rows that changed since `saved`: dropped movements first, then changed and new ones.
void writeChangedRows(SqliteFile& file, const DeviceCache::Rows& saved, const std::vector<Transaction>& now,
                      const std::deque<std::int64_t>& seqs, const std::vector<std::int64_t>& matchedOld,
                      std::deque<RowMark>& marks) {
  std::vector<char> kept(saved.marks.size(), 0);
  for (std::int64_t i : matchedOld)
    if (i >= 0) kept[static_cast<std::size_t>(i)] = 1;
  Statement drop(file.handle(), std::string("DELETE FROM ") + kLedgerRows + " WHERE seq = ?1");
  Statement put(file.handle(), std::string("INSERT OR REPLACE INTO ") + kLedgerRows + " (seq, value) VALUES (?1, ?2)");
  if (!drop.ok() || !put.ok()) file.fail("écriture");
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]) continue;
    sqlite3_bind_int64(drop.get(), 1, saved.seqs[i]);
    step(file, drop);
  }
  marks.resize(now.size());
  std::string text;
  for (std::size_t j = 0; j < now.size(); ++j) {
    rowText(text, now[j]);
    marks[j] = RowMark{idHash(now[j].id), textHash(text)};
    if (matchedOld[j] >= 0 && saved.marks[static_cast<std::size_t>(matchedOld[j])].text == marks[j].text) continue;
    sqlite3_bind_int64(put.get(), 1, seqs[j]);
    if (!put.bind(2, text)) file.fail("écriture");
    step(file, put);
  }
}

}  // namespace

namespace {

// What one reading of the stored ledger found.
struct StoredLedger {
  std::optional<json::Value> header;
  std::optional<LedgerSnapshot> earlier;  // an earlier release's record, movements inside
  std::vector<Transaction> transactions;
  std::vector<std::int64_t> seqs;
  std::vector<std::uint64_t> textHashes;  // of each row, in seq order
  bool rowsReadAlone = true;  // false: a row could not be read alone, nothing else was read
};

// The header and the movement rows in one query. Each row is read alone, straight into
// the list, unless `joinRows`: then the rows are joined as one list text and read at the
// end, the way that gives the list for rows this system would never write.
StoredLedger readStoredLedger(SqliteFile& file, bool joinRows) {
  // The record's seq is NULL, which sorts first; the rows come in their table's own order,
  // so SQLite merges the two sides without sorting (and copying) every row first.
  Statement st(file.handle(), std::string("SELECT NULL AS seq, value FROM \"app\" WHERE key = 'data' "
                                          "UNION ALL SELECT seq, value FROM ") +
                                  kLedgerRows + " ORDER BY seq");
  if (!st.ok()) file.fail("lecture");
  StoredLedger stored;
  std::string list = "[";
  for (;;) {
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) file.fail("lecture");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
    std::string_view value(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st.get(), 1)));
    if (sqlite3_column_type(st.get(), 0) == SQLITE_NULL) {
      stored.header = json::parse(value);
      const json::Value* transactions = stored.header->find("transactions");
      if (transactions && transactions->isArray()) {
        stored.earlier = parseSnapshotJson(value);
        return stored;
      }
      const json::Value* count = stored.header->find("rows");
      if (!joinRows && count && count->isNumber() && count->asNumber() >= 0 && count->asNumber() <= 1e8) {
        stored.transactions.reserve(static_cast<std::size_t>(count->asNumber()));
        preferLargePages(stored.transactions);
      }
      continue;
    }
    if (!stored.header) break;  // rows without their record: nothing stored
    if (joinRows) {
      if (stored.seqs.size()) list += ',';
      list += value;
    } else if (!appendTransactionsOfElements(value, stored.transactions)) {
      stored.rowsReadAlone = false;
      return stored;
    }
    stored.seqs.push_back(sqlite3_column_int64(st.get(), 0));
    stored.textHashes.push_back(textHash(value));
  }
  if (joinRows && stored.header) {
    list += ']';
    stored.transactions = parseTransactionList(list);
  }
  return stored;
}

}  // namespace

std::optional<LedgerSnapshot> DeviceCache::load() const {
  try {
    return loadStored();
  } catch (const DeviceStoreError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // The database answered, but what it holds is no ledger this system wrote.
    throw DeviceStoreError(DeviceStoreError::Kind::Damaged, std::string("Base locale : copie du registre endommagée (") +
                                                                e.what() + ")");
  }
}

std::filesystem::path DeviceCache::setAside(const std::string& stamp) const {
  rows_.reset();
  std::string name(DeviceDatabase::kName);
  std::filesystem::path from = folder_ / (name + ".sqlite3");
  std::filesystem::path to = folder_ / (name + ".illisible-" + stamp + ".sqlite3");
  // The journal first: a database file found without its journal is only older, never wrong.
  for (const char* part : {"-wal", "-shm"}) {
    std::filesystem::path journal = from.string() + part;
    if (::rename(journal.c_str(), (to.string() + part).c_str()) != 0 && errno != ENOENT)
      throw DeviceStoreError(DeviceStoreError::Kind::Other,
                             "Base locale : mise de côté impossible : " + systemErrorText(errno) + " (" + journal.string() + ")");
  }
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw DeviceStoreError(DeviceStoreError::Kind::Other,
                           "Base locale : mise de côté impossible : " + systemErrorText(errno) + " (" + from.string() + ")");
  return to;
}

std::optional<LedgerSnapshot> DeviceCache::loadStored() const {
  DeviceDatabase db(folder_);
  SqliteFile& file = db.file();
  StoredLedger stored = readStoredLedger(file, false);
  if (!stored.rowsReadAlone) stored = readStoredLedger(file, true);
  if (stored.earlier) {
    // An earlier release's record, movements inside: read as it is.
    rows_.reset();
    return std::move(stored.earlier);
  }
  if (!stored.header) return std::nullopt;
  const json::Value* header = &*stored.header;
  auto rows = std::make_unique<Rows>();
  const json::Value* count = header->find("rows");
  LedgerSnapshot s;
  s.transactions = std::move(stored.transactions);
  if (!count || !count->isNumber() || count->asNumber() != static_cast<double>(s.transactions.size()))
    throw std::runtime_error("Base locale : copie du registre incomplète");
  const json::Value* version = header->find("version");
  s.version = version && version->isNumber() ? version->asNumber() : 1;
  const json::Value* config = header->find("config");
  s.config = config && !config->isNull() ? BudgetConfig{*config} : BudgetConfig::defaults();
  const json::Value* hashes = header->find("importedHashes");
  if (hashes && hashes->isArray()) s.importedHashes = hashes->asArray();
  // Rows that do not hold one movement each are not ours to patch: the next save
  // rewrites them all.
  if (stored.seqs.size() == s.transactions.size()) {
    rows->generation = generationOf(*header);
    rows->seqs.assign(stored.seqs.begin(), stored.seqs.end());
    rows->marks.resize(s.transactions.size());
    for (std::size_t i = 0; i < s.transactions.size(); ++i)
      rows->marks[i] = RowMark{idHash(s.transactions[i].id), stored.textHashes[i]};
  }
  rows_ = std::move(rows);
  return s;
}

void DeviceCache::save(const LedgerSnapshot& snapshot, std::string_view firstScreen) const {
  DeviceDatabase db(folder_);
  SqliteFile& file = db.file();
  file.exec("BEGIN IMMEDIATE");
  try {
    // Rows written by another process since this cache last saw them are not ours to
    // patch: the whole list is written again.
    bool ours = storedRowsAre(rows_.get(), db);
    auto next = std::make_unique<Rows>();
    next->generation = newGeneration();
    std::vector<std::int64_t> matchedOld;
    if (ours && placeRows(*rows_, snapshot.transactions, next->seqs, matchedOld))
      writeChangedRows(file, *rows_, snapshot.transactions, next->seqs, matchedOld, next->marks);
    else
      rewriteRows(file, snapshot.transactions, next->seqs, next->marks);
    db.put(kAppStore, "data", headerText(snapshot, snapshot.transactions.size(), next->generation));
    putFirstScreen(db, firstScreen, next->generation);
    file.exec("COMMIT");
    rows_ = std::move(next);
  } catch (...) {
    rows_.reset();
    rollBackQuietly(file);
    throw;
  }
}

namespace {

// The seqs of the movements a partial save adds at the two ends of the saved rows, and
// whether the changes name every one of them. The movements named must lie in the list.
bool placeEnds(DeviceCache::Rows& rows, const CacheChanges& c) {
  std::size_t saved = rows.seqs.size();
  if (c.front + saved > c.count) return false;
  std::size_t back = c.count - c.front - saved;
  std::size_t news = 0;
  for (const auto& [position, record] : c.rows) {
    if (position >= c.count) return false;
    if (position < c.front || position >= c.front + saved) ++news;
  }
  if (news != c.front + back) return false;
  std::int64_t first = saved ? rows.seqs.front() : kRowGap * static_cast<std::int64_t>(c.front + 1);
  for (std::size_t i = 0; i < c.front; ++i) {
    rows.seqs.push_front(first - static_cast<std::int64_t>(i + 1) * kRowGap);
    rows.marks.emplace_front();
  }
  std::int64_t last = rows.seqs.empty() ? 0 : rows.seqs.back();
  for (std::size_t i = 0; i < back; ++i) {
    rows.seqs.push_back(last + static_cast<std::int64_t>(i + 1) * kRowGap);
    rows.marks.emplace_back();
  }
  return true;
}

}  // namespace

bool DeviceCache::save(const CacheChanges& changes) const {
  if (changes.whole) {
    save(changes.ledger, changes.firstScreen);
    return true;
  }
  DeviceDatabase db(folder_);
  SqliteFile& file = db.file();
  file.exec("BEGIN IMMEDIATE");
  try {
    bool ours = storedRowsAre(rows_.get(), db);
    if (!ours || !placeEnds(*rows_, changes)) {
      rows_.reset();
      file.exec("ROLLBACK");
      return false;
    }
    Statement put(file.handle(), std::string("INSERT OR REPLACE INTO ") + kLedgerRows + " (seq, value) VALUES (?1, ?2)");
    if (!put.ok()) file.fail("écriture");
    std::string text;
    for (const auto& [position, record] : changes.rows) {
      rowText(text, record);
      sqlite3_bind_int64(put.get(), 1, rows_->seqs[position]);
      if (!put.bind(2, text)) file.fail("écriture");
      step(file, put);
      rows_->marks[position] = RowMark{idHash(record.id), textHash(text)};
    }
    std::string generation = newGeneration();
    db.put(kAppStore, "data", headerText(changes.ledger, changes.count, generation));
    putFirstScreen(db, changes.firstScreen, generation);
    file.exec("COMMIT");
    rows_->generation = generation;
    return true;
  } catch (...) {
    rows_.reset();
    rollBackQuietly(file);
    throw;
  }
}

namespace {

std::string_view columnText(sqlite3_stmt* st, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st, column))) : std::string_view();
}

// The bindings of the recent vaults' list, most recent first.
std::vector<StoreBinding> bindingsOfList(std::string_view text) {
  std::vector<StoreBinding> list;
  try {
    json::Value stored = json::parse(text);
    if (!stored.isArray()) return list;
    for (const json::Value& v : stored.asArray())
      if (v.isObject()) list.push_back(storeBindingFromJson(v));
  } catch (const std::exception&) {
    list.clear();  // an unreadable list counts as none
  }
  return list;
}

}  // namespace

// The record's generation is read by SQLite out of the header, so the header's other
// members (the imported hashes can be large) are never parsed here.
std::optional<FirstScreen> DeviceCache::firstScreen() const {
  DeviceDatabase db(folder_);
  SqliteFile& file = db.file();
  Statement st(file.handle(),
               "SELECT f.value, json_extract(d.value, '$.generation'), "
               "(SELECT value FROM \"bindings\" WHERE key = 'list') "
               "FROM \"app\" f JOIN \"app\" d ON d.key = 'data' WHERE f.key = ?1");
  if (!st.ok() || !st.bind(1, kFirstScreenKey)) file.fail("lecture");
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) file.fail("lecture");
  json::Value stored = json::parse(columnText(st.get(), 0));
  const json::Value* generation = stored.find("generation");
  const json::Value* answers = stored.find("answers");
  if (!generation || !generation->isString() || generation->asString() != columnText(st.get(), 1) || !answers ||
      !answers->isObject())
    return std::nullopt;
  FirstScreen out;
  out.answers = *answers;
  std::vector<StoreBinding> recent = bindingsOfList(columnText(st.get(), 2));
  if (!recent.empty()) {  // the vault latestVault names
    out.vaultKey = bindingKey(recent.front());
    out.vaultName = bindingName(recent.front());
  }
  return out;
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
  std::optional<std::string> text = db.get(kBindingsStore, "list");
  return text ? bindingsOfList(*text) : std::vector<StoreBinding>{};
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
