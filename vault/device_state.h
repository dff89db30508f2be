#pragma once
// What the app keeps on the device itself, outside any vault: the last ledger shown
// (device cache), the vaults opened here, the device id, and the older single-device
// ledger. Two SQLite files in the app's data folder hold it: the device database
// "zizeva-zerova" (object stores "app" and "bindings") and the preference store.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/ledger_snapshot.h"
#include "vault/app_folders.h"
#include "vault/clock.h"

struct sqlite3;

namespace fendix {

// Preference keys.
inline constexpr std::string_view kDeviceIdKey = "zb-device-id";
inline constexpr std::string_view kCacheKeyKey = "fendix-cache-key";
inline constexpr std::string_view kLegacyTransactionsKey = "zb.transactions.v1";
inline constexpr std::string_view kLegacyConfigKey = "zb.config.v1";
inline constexpr std::string_view kLegacyImportedKey = "zb.imported.v1";
inline constexpr std::string_view kLegacyRefreshTokenKey = "sp-nduxl-tcwgmdf-u4";
inline constexpr std::string_view kThemeKey = "coffre-theme";

// A fault of a device store, and what it calls for: a busy database is tried again, a
// damaged one set aside; neither is ever written over.
class DeviceStoreError : public std::runtime_error {
 public:
  enum class Kind { Busy, Damaged, Other };
  DeviceStoreError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// How long an opening or a statement waits for another program's hold on the file
// before it fails as Busy (5 s); tests shorten it.
void setDeviceBusyTimeout(std::chrono::milliseconds timeout);

// An open SQLite file in WAL mode with synchronous=FULL; the base of both stores. Its
// faults are DeviceStoreErrors.
class SqliteFile {
 public:
  // Opens (creating) the file; throws with SQLite's message when it cannot.
  explicit SqliteFile(const std::filesystem::path& file);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  void exec(const std::string& sql);
  // The text in column 0 of the first row of `sql` with `key` bound to ?1, or none.
  std::optional<std::string> queryText(const std::string& sql, std::string_view key);
  // Runs `sql` with ?1, ?2… bound to `params`.
  void run(const std::string& sql, std::initializer_list<std::string_view> params);
  int userVersion();
  [[noreturn]] void fail(const std::string& what);
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The device database "zizeva-zerova" at version 2. Opening it creates it, or raises a
// version-1 database, adding each of "app" and "bindings" that is missing and keeping
// those that exist with their data. A database of a later version cannot be opened.
class DeviceDatabase {
 public:
  static constexpr std::string_view kName = "zizeva-zerova";
  static constexpr int kVersion = 2;

  explicit DeviceDatabase(const std::filesystem::path& folder);

  // The value under `key` in the object store `store` ("app" or "bindings").
  std::optional<std::string> get(std::string_view store, std::string_view key);
  void put(std::string_view store, std::string_view key, std::string_view value);
  SqliteFile& file() { return file_; }

 private:
  SqliteFile file_;
};

// Text values under text keys.
class PreferenceStore {
 public:
  explicit PreferenceStore(const std::filesystem::path& folder = appDataFolder());
  std::optional<std::string> get(std::string_view key);
  void set(std::string_view key, std::string_view value);
  void remove(std::string_view key);

 private:
  SqliteFile file_;
};

// A save of the device copy that names what changed since the cache's previous save:
// the ledger's version, targets and hashes, and either the whole list or the movements
// changed or added, by their position in the list as it is now. Between two such saves the
// list only grew at its ends: `front` movements put before the first one saved, and the
// rest of `count` after the last.
struct CacheChanges {
  LedgerSnapshot ledger;  // its transactions: the whole list when `whole`, else none
  bool whole = true;
  std::size_t front = 0;
  std::size_t count = 0;
  std::vector<std::pair<std::size_t, Transaction>> rows;  // position, movement
  // The page's first answers for this ledger (a JSON object's text), stored beside it in
  // the same transaction so the next start can show them before the ledger is read.
  // Empty: none, and one stored earlier is dropped.
  std::string firstScreen;
};

// The first answers saved with the device copy now stored, and the vault the app opens
// first at the next start (the most recent one: its key and shown name, empty when none).
struct FirstScreen {
  json::Value answers;
  std::string vaultKey;
  std::string vaultName;
};

// The device's copy of the ledger: a LedgerSnapshot under "data" in "app". The record
// holds the version, targets and hashes; its movements are rows of their own, one per
// movement in list order, so a save writes the movements that changed and no others.
// A record that still holds its movements (an earlier release's) is read as it is and
// rewritten in rows at the next save.
class DeviceCache {
 public:
  explicit DeviceCache(std::filesystem::path folder = appDataFolder());
  ~DeviceCache();
  DeviceCache(DeviceCache&&) noexcept;
  // None when nothing is stored; fails when the database cannot be opened or the record
  // cannot be read (a DeviceStoreError; Damaged when a row or the record cannot be
  // decoded). One query.
  std::optional<LedgerSnapshot> load() const;
  // Moves the database's files (with its journal) aside under a name beside them,
  // "<name>.illisible-<stamp>.sqlite3", never removing anything: the next opening starts
  // a new one. Gives the new path of the database file.
  std::filesystem::path setAside(const std::string& stamp) const;
  // Replaces the stored ledger in one transaction: the rows of the movements added,
  // changed or dropped since this cache last read or saved it, or every row when the
  // database was written by someone else since.
  // `firstScreen` as in CacheChanges.
  void save(const LedgerSnapshot& snapshot, std::string_view firstScreen = {}) const;
  // The whole list as save does, or only the rows of the movements named, in one
  // transaction. False, writing nothing, when the rows stored are not the ones this cache
  // last saved (another process saved since, or a save failed) or the changes do not fit
  // them: the caller then saves the whole list.
  bool save(const CacheChanges& changes) const;
  // The first answers saved with the stored copy, in one query; none when there are none,
  // or when the copy was saved since without them (by an earlier release, say).
  std::optional<FirstScreen> firstScreen() const;

  struct Rows;

 private:
  std::optional<LedgerSnapshot> loadStored() const;
  std::filesystem::path folder_;
  mutable std::unique_ptr<Rows> rows_;  // what this cache last read or saved
};

// Where a vault is: "local" with `path`, or "drive" with `folderId` and `storeName`.
struct StoreBinding {
  std::string backend;
  std::string path;
  std::string folderId;
  std::string storeName;
  friend bool operator==(const StoreBinding&, const StoreBinding&) = default;
};

// "local:" + path or "drive:" + folder id: two bindings with the same key are one vault.
std::string bindingKey(const StoreBinding& b);
// The name shown: the last non-empty part of a local path cut at "/" (the whole path
// when it has none), or the Drive store name.
std::string bindingName(const StoreBinding& b);
json::Value storeBindingToJson(const StoreBinding& b);
StoreBinding storeBindingFromJson(const json::Value& v);

// The vaults opened on this device, most recent first, under "list" in "bindings".
class RecentVaults {
 public:
  explicit RecentVaults(std::filesystem::path folder = appDataFolder()) : folder_(std::move(folder)) {}
  // Empty when nothing is stored or the stored list cannot be read; fails only when the
  // database cannot be opened.
  std::vector<StoreBinding> listRecentVaults() const;
  // Puts the binding first, dropping an older entry of the same vault; no length limit.
  void rememberVault(const StoreBinding& binding) const;
  std::optional<StoreBinding> latestVault() const;

 private:
  std::filesystem::path folder_;
};

// The device id under "zb-device-id"; made (and stored) when missing or empty.
std::string deviceId(PreferenceStore& prefs, const IdMaker& makeId = newId);

// The ledger of the older single-device format, from the three legacy keys; none when
// there is no transaction text or any of the three texts is not valid JSON.
std::optional<LedgerSnapshot> readLegacyLedger(PreferenceStore& prefs);

}  // namespace fendix
