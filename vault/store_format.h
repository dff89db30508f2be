#pragma once
// The vault folder's files and the ledger state they hold.

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "core/ledger_snapshot.h"
#include "core/schedule.h"
#include "core/transaction.h"
#include "statement/reconcile_item.h"

namespace fendix {

// The timestamp of time zero, what a configuration without a change time counts as.
inline constexpr std::string_view kTimeZero = "1970-01-01T00:00:00.000Z";
// The format version this system writes into ".fendix".
inline constexpr int kVaultFormatVersion = 1;

inline constexpr std::string_view kMarkerPath = ".fendix";
inline constexpr std::string_view kMetaPath = "meta.json";
inline constexpr std::string_view kConfigPath = "config.json";
inline constexpr std::string_view kHashesPath = "imported-hashes.json";
inline constexpr std::string_view kReconcilePath = "reconcile.json";
// The recurring movements; written only once a vault has any, and ignored by releases
// that came before them (they neither read nor remove it).
inline constexpr std::string_view kRecurringPath = "recurring.json";
inline constexpr std::string_view kCyclesFolder = "cycles";

// Identity and last writer of a vault.
struct StoreMeta {
  std::string storeId;  // empty when unknown
  std::string createdAt;
  std::string lastDevice;
  std::string lastWriteAt;
  // Members this system does not know, written back after the four above.
  json::Object unknown;

  friend bool operator==(const StoreMeta&, const StoreMeta&) = default;
};

// The full content of a vault.
struct StoreState {
  double version = kVaultFormatVersion;
  std::vector<Transaction> transactions;  // tombstones included
  BudgetConfig config = BudgetConfig::defaults();
  std::string configUpdatedAt = std::string(kTimeZero);
  json::Array importedHashes;
  StoreMeta meta;
  std::vector<ReconcileItem> reconcile;
  std::vector<Schedule> recurring;  // tombstones included
};

// The files beside the cycle files that a vault may hold, in reading order: marker, meta,
// config, hashes, findings, recurring movements.
const std::vector<std::string>& fixedFilePaths();

// Path relative to the vault folder ("cycles/2024-03.json") → file text, in the order
// the entries were added, which is also the order of writing.
class VaultFiles {
 public:
  using Entry = std::pair<std::string, std::string>;

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The text of `path`, or nullptr when the map does not hold it.
  const std::string* find(std::string_view path) const;
  // Replaces the text of `path` in its place, or adds it last.
  void set(std::string_view path, std::string text);
  // Adds an entry last without looking for an existing one (the caller knows it is new).
  void append(std::string path, std::string text) { entries_.emplace_back(std::move(path), std::move(text)); }

  friend bool operator==(const VaultFiles&, const VaultFiles&) = default;

 private:
  std::vector<Entry> entries_;
};

// The files of a state, in writing order: marker, meta, config, hashes, findings, then
// one file per cycle key in the order the keys are first met in the transaction list.
VaultFiles encodeStore(const StoreState& state);

// The files beside the cycle files, as encodeStore gives them (the recurring movements
// only when the state has any).
VaultFiles encodeFixedFiles(const StoreState& state);
// The same for a merged state written by `device` at `now` (the meta names its last writer;
// the cycle records are not copied).
VaultFiles encodeFixedFilesWrittenBy(const StoreState& merged, const std::string& device, const std::string& now);

// The records of one cycle file, in list order, and the file's key.
struct CycleGroup {
  std::string key;
  std::vector<const Transaction*> records;
};
// The cycle files' groups of encodeStore, in its order.
std::vector<CycleGroup> groupByCycle(const std::vector<Transaction>& transactions);
// The text of one group's cycle file.
std::string encodeCycleGroup(const CycleGroup& group);
// Whether `text`, the file at `path`, is byte for byte what a write of `records` gives:
// at least one record, each of the file's key, encoded as encodeCycleGroup does.
bool isLaidOutCycleFile(std::string_view path, std::string_view text, std::span<const Transaction> records);
// The records one cycle file holds; fails as decodeStore does on it.
std::vector<Transaction> decodeCycleFile(const std::string& path, std::string_view text);
// The same, appended to `into`.
void appendCycleFile(std::string_view path, std::string_view text, std::vector<Transaction>& into);

// The state the files hold. A file that is present (non-empty text) and not valid JSON,
// or an empty cycle file, makes it fail with the JSON reader's message (json::ParseError);
// so does a cycle file that holds no list ("cycles/2024-03.json : pas une liste de
// mouvements").
StoreState decodeStore(const VaultFiles& files);

// The cycle files of a vault decoded in contiguous shares of about equal bytes, which
// may run side by side on as many threads, then joined in file order: the first share's
// list is reserved for every record, the others' records are moved into it once.
class CycleFilesDecoding {
 public:
  struct ReleaseTexts {};
  // At most `shares` shares of `files`' cycle files; `files` outlives this.
  CycleFilesDecoding(const VaultFiles& files, std::size_t shares);
  // The same, freeing each cycle file's text once it is read (the caller's last use).
  CycleFilesDecoding(VaultFiles& files, std::size_t shares, ReleaseTexts);

  std::size_t shares() const { return shares_.size(); }
  // Decodes share `k`, on any thread; a failure is kept for join.
  void decodeShare(std::size_t k);
  // Every record in file order, once each share is decoded; raises the failure of the
  // first file that failed, as a reading in order would.
  std::vector<Transaction> join();

 private:
  struct Share {
    std::size_t from, to;  // files_[from, to)
    std::size_t reserveFor;  // bytes of text whose records the list is reserved for
    std::vector<Transaction> records;
    std::exception_ptr failure;
  };
  void split(std::size_t shares);

  std::vector<const VaultFiles::Entry*> files_;
  std::vector<std::string*> release_;  // the texts to free, when asked
  std::vector<Share> shares_;
};

// The lists one after the other, moved into the first, which is best reserved for all.
std::vector<Transaction> joinRecordLists(std::span<std::vector<Transaction>* const> parts);

// decodeStore with its cycle files decoded by `cycles` (each share decoded already).
StoreState decodeStore(const VaultFiles& files, CycleFilesDecoding& cycles);
// decodeStore with the records of its cycle files given by `cycleRecords`, asked where
// decodeStore reads them (a failure there comes after the configuration's).
StoreState decodeStore(const VaultFiles& files, const std::function<std::vector<Transaction>()>& cycleRecords);

struct Migration {
  VaultFiles files;
  bool changed = false;
};
// Raises the files to the current format: a marker below 1 (or missing, empty or not a
// number) becomes "1"; a marker of 1 or more is left as it is.
Migration migrateFiles(VaultFiles files);

// The file key of a cycle label: "2024-03" for "2024 mars" or "2024 Aout", else the
// label without accents, in lower case, with white space runs as "-". The key never
// holds "/", "\", ".." or control characters, and is at most kMaxCycleKeyBytes long.
std::string cycleFileKey(std::string_view label);
inline constexpr std::size_t kMaxCycleKeyBytes = 200;

// "cycles/" + key + ".json".
std::string cycleFilePath(std::string_view key);
// A path of the map that holds transactions: "cycles/…" ending in ".json".
bool isCycleFilePath(std::string_view path);

// The marker's text as a decimal number (JavaScript's Number of the text); NaN when it
// is none.
double markerNumber(std::string_view text);

json::Value storeMetaToJson(const StoreMeta& meta);
// Members that are not texts read as empty texts.
StoreMeta storeMetaFromJson(const json::Value& v);

}  // namespace fendix
