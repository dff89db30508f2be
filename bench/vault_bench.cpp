// Vaults of 10k, 100k and 1M movements (about 100 per cycle file) in a local folder: load,
// decode, merge, encode, write, and the two common synchronisations.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <map>
#include <memory>
#include <boost/asio/io_context.hpp>
#include <string_view>
#include <thread>

#include "bench/fresh_pages.h"
#include "bench/synthetic_ledger.h"
#include "vault/device_state.h"
#include "vault/ledger_controller.h"
#include "vault/local_folder_backend.h"
#include "vault/process_memory.h"
#include "vault/run_to_end.h"
#include "vault/sync_round.h"
#include "vault/vault_store.h"

namespace {

using namespace fendix;
using bench::FreshPages;

StoreState syntheticState(std::size_t n) {
  StoreState s;
  s.meta = StoreMeta{newId(), "2024-01-01T00:00:00.000Z", "bench", "2024-01-01T00:00:00.000Z", {}};
  s.configUpdatedAt = "2024-01-01T00:00:00.000Z";
  s.transactions = bench::syntheticTransactions(n);
  return s;
}

// This run's own folder under the temporary folder: several people may run the benchmark
// on one machine at once, and one run's clean-up must not remove another's vault.
const std::filesystem::path& benchFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path own = std::filesystem::temp_directory_path() / ("fendix-vault-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(own);
    return own;
  }();
  return folder;
}

struct Fixture {
  StoreState state;
  VaultFiles files;
  std::string folder;
};

// The reference data's vault of `n` movements (gen.py ledger N DIR/ledger-N), when
// FENDIX_PERF_DATA names the folder that holds it: both sides then time the same files.
std::optional<std::filesystem::path> referenceVault(std::size_t n) {
  const char* root = std::getenv("FENDIX_PERF_DATA");
  if (!root || !*root) return std::nullopt;
  std::filesystem::path vault = std::filesystem::path(root) / ("ledger-" + std::to_string(n)) / "vault";
  if (!std::filesystem::exists(vault / ".fendix")) return std::nullopt;
  return vault;
}

// One vault per size, in a temporary folder: a copy of the reference data's when there is
// one (the benchmarks write to it), else a synthetic ledger written once.
Fixture& fixture(std::size_t n) {
  static std::map<std::size_t, Fixture> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  Fixture f;
  f.folder = (benchFolder() / ("vault-" + std::to_string(n))).string();
  std::filesystem::remove_all(f.folder);
  if (std::optional<std::filesystem::path> reference = referenceVault(n)) {
    std::filesystem::copy(*reference, f.folder, std::filesystem::copy_options::recursive);
  } else {
    f.state = syntheticState(n);
    runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(f.folder, false), "bench", f.state, "T"));
  }
  f.files = runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(f.folder), "bench").readAll());
  f.state = decodeStore(f.files);  // in the order the vault gives it back
  return cache.emplace(n, std::move(f)).first->second;
}

VaultStore storeOf(const Fixture& f, bool syncToDisk = true) {
  return VaultStore(std::make_shared<LocalFolderBackend>(f.folder, syncToDisk), "bench");
}

void sized(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Load(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  FreshPages pages(state);
  VaultStore store = storeOf(f);
  for (auto _ : state) {
    StoreState s = runToEnd(store.load());
    benchmark::DoNotOptimize(s.transactions.data());
  }
  state.counters["files"] = static_cast<double>(f.files.size());
}
BENCHMARK(BM_Load)->Apply(sized);

void BM_ReadAll(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  FreshPages pages(state);
  VaultStore store = storeOf(f);
  for (auto _ : state) benchmark::DoNotOptimize(runToEnd(store.readAll()).size());
}
BENCHMARK(BM_ReadAll)->Apply(sized);

void BM_Decode(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  FreshPages pages(state);
  for (auto _ : state) benchmark::DoNotOptimize(decodeStore(f.files).transactions.size());
}
BENCHMARK(BM_Decode)->Apply(sized);

// Two copies of the same ledger in different orders: the merge and the check that finds
// nothing new.
void BM_MergeSame(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  FreshPages pages(state);
  StoreState remote = f.state;
  std::reverse(remote.transactions.begin(), remote.transactions.end());
  for (auto _ : state) {
    state.PauseTiming();
    StoreState a = f.state, b = remote;
    state.ResumeTiming();
    StateMerge m = mergeStoreStates(std::move(a), std::move(b));
    if (!m.sameAsRemote) state.SkipWithError("states differ");
    state.PauseTiming();
    m = StateMerge{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MergeSame)->Apply(sized);

void BM_Encode(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  FreshPages pages(state);
  for (auto _ : state) benchmark::DoNotOptimize(encodeStore(f.state).size());
}
BENCHMARK(BM_Encode)->Apply(sized);

// Every file rewritten, each reaching the disk before it replaces the old one.
void BM_Write(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  FreshPages pages(state);
  VaultStore store = storeOf(f);
  for (auto _ : state) runToEnd(store.writeFiles(store.filesToWrite(f.state, "2024-05-01T00:00:00.000Z")));
}
BENCHMARK(BM_Write)->Apply(sized);

// The same without waiting for the disk (the temporary file and the rename remain).
void BM_WriteUnsynced(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  FreshPages pages(state);
  VaultStore store = storeOf(f, false);
  for (auto _ : state) runToEnd(store.writeFiles(store.filesToWrite(f.state, "2024-05-01T00:00:00.000Z")));
}
BENCHMARK(BM_WriteUnsynced)->Apply(sized);

// The controller's state equals the vault's: load and merge, nothing written.
void BM_SyncNothingNew(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  FreshPages pages(state);
  VaultStore store = storeOf(f);
  for (auto _ : state) {
    state.PauseTiming();
    StoreState local = f.state;
    state.ResumeTiming();
    StoreState merged = runToEnd(syncStore(store, std::move(local), "2024-05-01T00:00:00.000Z"));
    state.PauseTiming();
    merged = StoreState{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SyncNothingNew)->Apply(sized);

// One movement added on the device, then synchronised as the controller does it: a round
// of the store that synchronised the previous one (the app's steady state), told which
// movement is new. The vault grows by one movement a round. Counters: the milliseconds of
// each step, per round: the read of what changed (file threads), the merge and the
// encoding (engine thread), the writes (two files, each reaching the disk).
void BM_SyncAddOne(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  VaultStore store = storeOf(f);
  std::vector<Transaction> list = f.state.transactions;
  StoreState fixed = f.state;
  fixed.transactions.clear();
  ListChanges changes;
  using Clock = std::chrono::steady_clock;
  double readMs = 0, mergeMs = 0, writeMs = 0;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  auto round = [&](const std::string& now) {
    Clock::time_point t0 = Clock::now();
    std::unique_ptr<SyncRound> r = runToEnd(SyncRound::begin(store));
    Clock::time_point t1 = Clock::now();
    RoundMerge m = r->merge(list, changes.take(), fixed, now);
    Clock::time_point t2 = Clock::now();
    runToEnd(r->write());
    Clock::time_point t3 = Clock::now();
    fixed = std::move(m.fixed);
    readMs += ms(t1 - t0);
    mergeMs += ms(t2 - t1);
    writeMs += ms(t3 - t2);
  };
  auto addOne = [&] {
    Transaction t = f.state.transactions.front();
    t.setId(newId());
    t.setUpdatedAt("2024-05-01T00:00:01.000Z");
    list.insert(list.begin(), std::move(t));
    changes.putInFront(1);
  };
  // The first round merges in full; the first write after it encodes every cycle file
  // once to learn which are laid out as this system writes them. The rounds below come
  // after both, as in the app.
  round("2024-05-01T00:00:00.000Z");
  addOne();
  round("2024-05-01T00:00:00.000Z");
  // The files those rounds wrote are read again until their stamps have settled (see
  // FileMemory): in the app a movement comes seconds after the previous write.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  round("2024-05-01T00:00:00.000Z");
  readMs = mergeMs = writeMs = 0;
  FreshPages pages(state);
  for (auto _ : state) {
    state.PauseTiming();
    addOne();
    state.ResumeTiming();
    round("2024-05-01T00:00:01.000Z");
  }
  double rounds = static_cast<double>(state.iterations());
  state.counters["readMs"] = readMs / rounds;
  state.counters["mergeMs"] = mergeMs / rounds;
  state.counters["writeMs"] = writeMs / rounds;
  // The vault as it was, for the benchmarks after this one (the timing has ended here).
  runToEnd(storeOf(f, false).writeFiles(VaultFiles(f.files)));
  for (const std::string& name : runToEnd(store.backend()->list("cycles")))
    if (!f.files.find("cycles/" + name)) std::filesystem::remove(std::filesystem::path(f.folder) / "cycles" / name);
}
BENCHMARK(BM_SyncAddOne)->Apply(sized);

// The fixture's ledger, and the folder of a fresh device database.
LedgerSnapshot ledgerOf(const Fixture& f) {
  LedgerSnapshot snapshot;
  snapshot.transactions = f.state.transactions;
  return snapshot;
}
std::filesystem::path freshCacheFolder() {
  std::filesystem::path folder = benchFolder() / "device-cache";
  std::filesystem::remove_all(folder);
  return folder;
}

// The device copy of the ledger, saved after a change as the controller saves it: one
// movement added each round, named as the one new row.
void BM_DeviceCacheSave(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  LedgerSnapshot snapshot = ledgerOf(f);
  DeviceCache cache(freshCacheFolder());
  cache.save(snapshot);
  std::size_t count = snapshot.transactions.size();
  FreshPages pages(state);
  for (auto _ : state) {
    state.PauseTiming();
    CacheChanges changes;
    changes.whole = false;
    changes.front = 1;
    changes.count = ++count;
    changes.ledger.config = snapshot.config;
    changes.ledger.importedHashes = snapshot.importedHashes;
    Transaction t = f.state.transactions.front();
    t.setId(newId());
    changes.rows.emplace_back(0, std::move(t));
    state.ResumeTiming();
    if (!cache.save(changes)) state.SkipWithError("the rows did not take the change");
  }
}
BENCHMARK(BM_DeviceCacheSave)->Apply(sized);

// The device copy read back at start.
void BM_DeviceCacheLoad(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  std::filesystem::path folder = freshCacheFolder();
  DeviceCache(folder).save(ledgerOf(f));
  FreshPages pages(state);
  for (auto _ : state) benchmark::DoNotOptimize(DeviceCache(folder).load()->transactions.size());
}
BENCHMARK(BM_DeviceCacheLoad)->Apply(sized);

// A controller holding the fixture's ledger, unbound and without a device copy: its
// writes wait on a timer that never fires here, so a round times the change alone.
struct BenchController {
  explicit BenchController(const Fixture& f) {
    ControllerSettings settings;
    settings.dataFolder = benchFolder() / "controller";
    settings.keepDeviceCopy = false;
    settings.log = [](std::string_view) {};
    controller = std::make_unique<LedgerController>(io.get_executor(), std::move(settings));
    controller->replaceAll(f.state.transactions);
    io.poll();
  }
  boost::asio::io_context io;
  std::unique_ptr<LedgerController> controller;
};

// One movement added by the user's hand: stamped, noted for undo, put first in the list.
void BM_ControllerAdd(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  BenchController c(f);
  // The first add grows the list's storage (a copy of every record into fresh memory):
  // paid once, then every add has room.
  c.controller->add(f.state.transactions.front());
  FreshPages pages(state);
  for (auto _ : state) {
    state.PauseTiming();
    Transaction t = f.state.transactions[f.state.transactions.size() / 2];
    c.io.poll();
    state.ResumeTiming();
    c.controller->add(std::move(t));
  }
}
BENCHMARK(BM_ControllerAdd)->Apply(sized);

// One movement edited, then removed, then the removal undone, each found by its id among
// the ledger's: a different movement each round, after a first look-up made the index.
void BM_ControllerEdit(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  BenchController c(f);
  const std::vector<Transaction>& list = c.controller->transactions();
  std::vector<std::string> ids;
  MovementEdit probe;
  probe.description = "Modifié";
  for (std::size_t i = 0; i < list.size() && ids.size() < 4096; i += 1 + list.size() / 4096) {
    if (!list[i].isVisible()) continue;
    try {
      editedMovement(list[i], probe);  // only movements the entry form would accept
      ids.push_back(list[i].id);
    } catch (const std::exception&) {
    }
  }
  c.controller->movement(ids.front());
  std::size_t next = 0;
  FreshPages pages(state);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string& id = ids[next++ % ids.size()];
    MovementEdit edit;
    edit.description = "Modifié " + std::to_string(next);
    c.io.poll();
    state.ResumeTiming();
    c.controller->update(id, std::move(edit));
    c.controller->remove(id);
    c.controller->undo();
  }
}
BENCHMARK(BM_ControllerEdit)->Apply(sized);

}  // namespace

int main(int argc, char** argv) {
  // --release-freed-memory runs with malloc's own policy, to compare against.
  bool retain = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--release-freed-memory") continue;
    retain = false;
    std::copy(argv + i + 1, argv + argc + 1, argv + i);
    --argc;
    break;
  }
  if (retain) fendix::retainFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(benchFolder(), ignored);
  return 0;
}
