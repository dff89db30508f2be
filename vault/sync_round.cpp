#include "vault/sync_round.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "vault/file_memory.h"
#include "vault/hash_slots.h"
#include "vault/merge.h"
#include "vault/two_halves.h"

namespace fendix {
namespace {

constexpr std::int64_t kRankBias = std::int64_t{1} << 31;

}  // namespace

// What a store's rounds keep between them. Valid only after a round wrote (or found
// nothing to write) to the end: the list is then the vault's, record for record.
struct RoundIndex {
  bool valid = false;
  // Every cycle file holds exactly the group the list would write to it, so a write of
  // the files some records moved to or from leaves every other file as a full write would.
  bool filesMatch = false;
  std::int64_t front = 0;  // position = rank + front
  HashSlots local;         // id hash -> rank + kRankBias
  HashSlots remote;        // id hash -> slot of a file holding a record with the id
  std::vector<std::shared_ptr<const KnownFile>> files;  // by slot
  std::vector<std::string> paths;
  std::unordered_map<std::string, std::uint32_t> slotOf;

  std::optional<std::size_t> localAt(const std::vector<Transaction>& list, std::string_view id, std::uint64_t h) const {
    std::optional<std::size_t> at;
    local.forEach(h, [&](std::uint32_t v) {
      std::int64_t pos = static_cast<std::int64_t>(v) - kRankBias + front;
      if (!at && pos >= 0 && static_cast<std::size_t>(pos) < list.size() && list[static_cast<std::size_t>(pos)].id == id)
        at = static_cast<std::size_t>(pos);
    });
    return at;
  }
  void addLocal(std::uint64_t h, std::size_t position) {
    local.insert(h, static_cast<std::uint32_t>(static_cast<std::int64_t>(position) - front + kRankBias));
  }
  void rebuildLocal(const std::vector<Transaction>& list) {
    front = 0;
    local.clear(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) addLocal(idHash(list[i].id), i);
  }

  std::uint32_t slotFor(const std::string& path) {
    auto [it, added] = slotOf.try_emplace(path, static_cast<std::uint32_t>(files.size()));
    if (added) {
      files.emplace_back();
      paths.push_back(path);
    }
    return it->second;
  }
  // The file at `path` is now `file` (none: gone).
  void setFile(const std::string& path, std::shared_ptr<const KnownFile> file) {
    std::uint32_t slot = slotFor(path);
    if (const KnownFile* old = files[slot].get(); old && old->records)
      for (const Transaction& t : *old->records) remote.erase(idHash(t.id), slot);
    files[slot] = std::move(file);
    if (const KnownFile* now = files[slot].get(); now && now->records)
      for (const Transaction& t : *now->records) remote.insert(idHash(t.id), slot);
  }
  void rebuildRemote(const VaultMemory& memory) {
    files.clear();
    paths.clear();
    slotOf.clear();
    std::size_t records = 0;
    for (const auto& [path, file] : memory)
      if (file->records) records += file->records->size();
    remote.clear(records);
    for (const auto& [path, file] : memory) setFile(path, file);
  }
};

std::shared_ptr<RoundIndex> newRoundIndex() { return std::make_shared<RoundIndex>(); }
void forgetRounds(RoundIndex& index) { index.valid = false; }

void indexOpenedVault(RoundIndex& index, const std::vector<Transaction>& list, const OpenedFiles& files) {
  index.valid = false;
  index.front = 0;
  // Each id is hashed once for both tables (reading a million ids is most of their cost),
  // and the two tables are built side by side.
  std::vector<std::uint64_t> hashes(list.size());
  auto hashIds = [&list, &hashes](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) hashes[i] = idHash(list[i].id);
  };
  std::size_t half = list.size() / 2;
  inTwoHalves([&] { hashIds(0, half); }, [&] { hashIds(half, list.size()); });

  bool unique = true;
  auto buildLocal = [&] {
    index.local.clear(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      // A full merge keeps one record of an id the vault holds twice: the list is not its result.
      if (index.localAt(list, list[i].id, hashes[i])) {
        unique = false;
        return;
      }
      index.addLocal(hashes[i], i);
    }
  };
  // The list is the files' records one file after the other.
  bool whole = false;
  auto buildRemote = [&] {
    index.files.clear();
    index.paths.clear();
    index.slotOf.clear();
    index.remote.clear(list.size());
    std::size_t at = 0;
    for (const auto& entry : files) {
      std::uint32_t slot = index.slotFor(entry.first);
      index.files[slot] = entry.second;
      const KnownFile& file = *entry.second;
      if (!file.records) continue;
      if (at + file.records->size() > list.size()) return;
      for (std::size_t k = 0; k < file.records->size(); ++k) index.remote.insert(hashes[at++], slot);
    }
    whole = at == list.size();
  };
  inTwoHalves(buildLocal, buildRemote);
  if (!unique || !whole) return;
  // A file to lay out, or to remove (not a cycle file, or one without records), is rewritten
  // by a full write: a round then plans every file.
  index.filesMatch = std::all_of(files.begin(), files.end(), [](const auto& entry) {
    return !entry.first.starts_with("cycles/") || entry.second->laidOut;
  });
  index.valid = true;
}

struct SyncRound::Plan {
  enum class Op { Write, Remove, Remember };
  struct File {
    Op op;
    std::string path;
    std::string text;
    std::shared_ptr<const KnownFile> known;
  };
  std::vector<File> files;
  bool full = false;        // the index is built again from the store's memory after the writes
  bool filesMatch = false;  // RoundIndex::filesMatch once written
};

SyncRound::SyncRound(VaultStore store, std::unique_ptr<UpdateLock> turn, VaultView view)
    : store_(std::move(store)), turn_(std::move(turn)), view_(std::move(view)) {}
SyncRound::~SyncRound() = default;

Task<std::unique_ptr<SyncRound>> SyncRound::begin(VaultStore store) {
  if (!store.backend()->tellsChangedFiles()) co_return nullptr;
  std::unique_ptr<UpdateLock> turn = co_await store.backend()->beginUpdate();
  // The index holds until this round has written to the end: the read below moves the
  // store's memory past it.
  bool indexHeld = store.rounds_->valid;
  store.rounds_->valid = false;
  std::optional<VaultView> view = co_await store.readView();
  if (!view) co_return nullptr;
  auto round = std::unique_ptr<SyncRound>(new SyncRound(std::move(store), std::move(turn), std::move(*view)));
  round->indexHeld_ = indexHeld;
  co_return round;
}

void SyncRound::planFixed(const StoreState& merged, const std::string& now) {
  VaultFiles fixedFiles = encodeFixedFilesWrittenBy(merged, store_.deviceId(), now);
  for (VaultFiles::Entry& e : fixedFiles.entries()) {
    const KnownFile* held = view_.find(e.first);
    std::uint64_t hash = textHash(e.second);
    if (held && held->hash == hash) continue;
    auto file = std::make_shared<KnownFile>();
    file->hash = hash;
    file->text = e.second;
    plan_->files.push_back({Plan::Op::Write, e.first, std::move(e.second), std::move(file)});
  }
}

// As VaultStore::writeOver: a group whose file holds its records as laid out is left be;
// else it is encoded, and written when its text differs. `held` is the view's file at the
// group's path, if any.
void SyncRound::planGroup(const CycleGroup& group, std::string path, const std::shared_ptr<const KnownFile>* held) {
  const KnownFile* file = held ? held->get() : nullptr;
  if (file && file->laidOut && file->records && sameRecords(*file->records, group.records)) return;
  std::string text = encodeCycleGroup(group);
  std::uint64_t hash = textHash(text);
  bool same = file && file->hash == hash;
  auto known = std::make_shared<KnownFile>();
  known->hash = hash;
  known->laidOut = true;
  if (same && file->records && sameRecords(*file->records, group.records)) {
    known->records = (*held)->records;
  } else {
    std::vector<Transaction> records;
    records.reserve(group.records.size());
    for (const Transaction* t : group.records) records.push_back(*t);
    known->records = std::make_shared<const std::vector<Transaction>>(std::move(records));
  }
  // A file left as it is needs no text: dropped here, the memory serves the next group's.
  if (same) text = std::string();
  plan_->files.push_back({same ? Plan::Op::Remember : Plan::Op::Write, std::move(path), std::move(text), std::move(known)});
}

void SyncRound::planGroup(const CycleGroup& group) {
  std::string path = cycleFilePath(group.key);
  for (const auto& [p, f] : view_.files)
    if (p == path) return planGroup(group, std::move(path), &f);
  planGroup(group, std::move(path), nullptr);
}

void SyncRound::planAll(const std::vector<Transaction>& list) {
  // The view's files by path, made once: a look-up per group would walk every file.
  std::unordered_map<std::string_view, const std::shared_ptr<const KnownFile>*> heldAt;
  heldAt.reserve(view_.files.size());
  for (const auto& [path, file] : view_.files) heldAt.emplace(path, &file);
  std::unordered_set<std::string> encoded;
  for (const CycleGroup& group : groupByCycle(list)) {
    std::string path = cycleFilePath(group.key);
    encoded.insert(path);
    auto held = heldAt.find(path);
    planGroup(group, std::move(path), held == heldAt.end() ? nullptr : held->second);
  }
  // Only files that were there when the vault was read: one another writer has added
  // since is not stale, it is news this state has not merged yet.
  for (const auto& [path, file] : view_.files)
    if (path.starts_with("cycles/") && !encoded.count(path)) plan_->files.push_back({Plan::Op::Remove, path, {}, nullptr});
  plan_->filesMatch = true;
}

RoundMerge SyncRound::merge(std::vector<Transaction>& list, const ListChanges::Taken& changes, StoreState local,
                            const std::string& now) {
  plan_ = std::make_unique<Plan>();
  RoundIndex& index = *store_.rounds_;
  RoundMerge out;
  if (indexHeld_ && !changes.whole && mergeChanges(list, changes, local, now, out)) return out;

  // In full, as syncStore merges.
  plan_ = std::make_unique<Plan>();
  plan_->full = true;
  StoreState remote = view_.fixedState();
  std::vector<const Transaction*> records = view_.records();
  local.transactions = std::move(list);
  StateMerge merged = mergeStoreStates(std::move(local), remote, records);
  list = std::move(merged.merged.transactions);
  merged.merged.transactions.clear();
  out.fixed = std::move(merged.merged);
  out.whole = true;
  index.rebuildLocal(list);
  if (!merged.sameAsRemote) {
    planFixed(out.fixed, now);
    planAll(list);
  }
  return out;
}

namespace {

struct RemoteRecord {
  std::uint32_t order;  // of its file in the vault's order
  std::uint32_t at;     // in its file
  const Transaction* record;
};

}  // namespace

// The merge of the ids the caller or the vault changed since the previous round; every
// other id is, by that round, the same record on both sides. False when the list holds an
// id twice or does not match the index: the round is then merged in full.
bool SyncRound::mergeChanges(std::vector<Transaction>& list, const ListChanges::Taken& changes, const StoreState& local,
                             const std::string& now, RoundMerge& out) {
  RoundIndex& index = *store_.rounds_;
  index.front += static_cast<std::int64_t>(changes.front);
  std::unordered_set<std::string> affected;

  // The caller's records: the new ones join the index, once each.
  for (std::size_t p : changes.positions) {
    if (p >= list.size()) return false;
    std::uint64_t h = idHash(list[p].id);
    std::optional<std::size_t> at = index.localAt(list, list[p].id, h);
    if (p < changes.front) {
      if (at) return false;
      index.addLocal(h, p);
    } else if (at != p) {
      return false;
    }
    affected.insert(list[p].id);
  }
  // The vault's changed files: their ids before and after.
  std::vector<std::string> replacedPaths;
  for (const auto& [path, before] : view_.replaced) {
    if (!path.starts_with("cycles/")) continue;
    replacedPaths.push_back(path);
    std::uint32_t slot = index.slotFor(path);
    if (const KnownFile* old = index.files[slot].get(); old && old->records)
      for (const Transaction& t : *old->records) affected.insert(t.id);
    const KnownFile* now = view_.find(path);
    std::shared_ptr<const KnownFile> file;
    for (const auto& [p, f] : view_.files)
      if (f.get() == now) file = f;
    if (file && file->records)
      for (const Transaction& t : *file->records) affected.insert(t.id);
    index.setFile(path, std::move(file));
  }

  // Where each file stands in the vault's order, made on first need: a round that only
  // adds the caller's new ids never asks, and a map of every file costs what the vault holds.
  std::unordered_map<std::string_view, std::uint32_t> orderOf;
  auto orderOfPath = [&](const std::string& path) -> std::optional<std::uint32_t> {
    if (orderOf.empty())
      for (std::uint32_t i = 0; i < view_.files.size(); ++i) orderOf.emplace(view_.files[i].first, i);
    auto order = orderOf.find(path);
    if (order == orderOf.end()) return std::nullopt;
    return order->second;
  };

  bool same = true;
  std::unordered_set<std::string> touchedPaths(replacedPaths.begin(), replacedPaths.end());
  std::vector<std::size_t> mergedAt;  // positions of the affected ids' merged records
  std::vector<RemoteRecord> remoteOnly;
  for (const std::string& id : affected) {
    std::uint64_t h = idHash(id);
    std::vector<std::uint32_t> slots;
    index.remote.forEach(h, [&slots](std::uint32_t slot) {
      if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
    });
    std::vector<RemoteRecord> theirs;
    for (std::uint32_t slot : slots) {
      const KnownFile* file = index.files[slot].get();
      if (!file || !file->records) return false;
      std::optional<std::uint32_t> order = orderOfPath(index.paths[slot]);
      if (!order) return false;
      for (std::uint32_t k = 0; k < file->records->size(); ++k)
        if ((*file->records)[k].id == id) theirs.push_back({*order, k, &(*file->records)[k]});
      touchedPaths.insert(index.paths[slot]);
    }
    std::sort(theirs.begin(), theirs.end(),
              [](const RemoteRecord& a, const RemoteRecord& b) { return a.order != b.order ? a.order < b.order : a.at < b.at; });
    std::optional<std::size_t> at = index.localAt(list, id, h);
    const Transaction* winner = at ? &list[*at] : theirs.empty() ? nullptr : theirs.front().record;
    if (!winner) continue;
    for (const RemoteRecord& r : theirs)
      if (effectiveTime(*r.record) > effectiveTime(*winner)) winner = r.record;
    same = same && theirs.size() == 1 && effectiveTime(*theirs.front().record) == effectiveTime(*winner);
    if (at) {
      if (winner != &list[*at]) {
        list[*at] = *winner;
        out.changed.push_back(*at);
      }
      mergedAt.push_back(*at);
    } else {
      remoteOnly.push_back({theirs.front().order, theirs.front().at, winner});
    }
  }
  // Ids only the vault has, in the vault's order, after the list.
  std::sort(remoteOnly.begin(), remoteOnly.end(),
            [](const RemoteRecord& a, const RemoteRecord& b) { return a.order != b.order ? a.order < b.order : a.at < b.at; });
  for (const RemoteRecord& r : remoteOnly) {
    list.push_back(*r.record);
    index.addLocal(idHash(list.back().id), list.size() - 1);
    out.changed.push_back(list.size() - 1);
    mergedAt.push_back(list.size() - 1);
  }

  StoreState remoteFixed = view_.fixedState();
  StoreState localFixed = local;
  localFixed.transactions.clear();
  StateMerge fixed = mergeStoreStates(std::move(localFixed), remoteFixed, {});
  out.fixed = std::move(fixed.merged);
  same = same && fixed.sameAsRemote;
  if (same) {
    // Files another writer laid out are not known to hold the list's groups.
    if (!replacedPaths.empty()) index.filesMatch = false;
    return true;
  }

  planFixed(out.fixed, now);
  if (!index.filesMatch) {
    planAll(list);
    return true;
  }
  // The groups of the files the changed records left or joined: the records of the file
  // as written (each the list's own), less the changed ids, plus the changed records the
  // file is theirs, in list order.
  std::unordered_map<std::string, std::vector<std::size_t>> members;
  for (std::size_t p : mergedAt) {
    std::string path = cycleFilePath(cycleFileKey(list[p].cycle));
    touchedPaths.insert(path);
    members[path].push_back(p);
  }
  for (const std::string& path : touchedPaths) {
    std::vector<std::size_t>& group = members[path];
    const KnownFile* held = view_.find(path);
    if (held && held->records) {
      for (const Transaction& t : *held->records) {
        if (affected.count(t.id)) continue;
        std::optional<std::size_t> at = index.localAt(list, t.id, idHash(t.id));
        if (!at) return false;
        group.push_back(*at);
      }
    }
    std::sort(group.begin(), group.end());
    group.erase(std::unique(group.begin(), group.end()), group.end());
    if (group.empty()) {
      if (held) plan_->files.push_back({Plan::Op::Remove, path, {}, nullptr});
      continue;
    }
    CycleGroup cycle{cycleFileKey(list[group.front()].cycle), {}};
    cycle.records.reserve(group.size());
    for (std::size_t p : group) cycle.records.push_back(&list[p]);
    planGroup(cycle);
  }
  plan_->filesMatch = true;
  return true;
}

Task<void> SyncRound::write() {
  RoundIndex& index = *store_.rounds_;
  VaultMemory& memory = *store_.memory_;
  try {
    for (Plan::File& f : plan_->files) {
      if (f.op == Plan::Op::Write) co_await store_.backend()->write(f.path, std::move(f.text));
      if (f.op == Plan::Op::Remove) co_await store_.backend()->remove(f.path);
      if (f.op == Plan::Op::Remove)
        memory.erase(f.path);
      else
        memory[f.path] = f.known;
      if (!plan_->full) index.setFile(f.path, f.known);
    }
  } catch (...) {
    index.valid = false;
    throw;
  }
  if (plan_->full) {
    index.rebuildRemote(memory);
    index.filesMatch = plan_->filesMatch;
  } else if (!plan_->files.empty()) {
    index.filesMatch = plan_->filesMatch;
  }
  index.valid = true;
  turn_.reset();
}

}  // namespace fendix
