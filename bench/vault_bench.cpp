// Vaults of 10k, 100k and 1M movements (about 100 per cycle file) in a local folder: load,
// decode, merge, encode, write, and the two common synchronisations.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>

#include "bench/synthetic_ledger.h"
#include "vault/device_state.h"
#include "vault/local_folder_backend.h"
#include "vault/process_memory.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

namespace {

using namespace fendix;

StoreState syntheticState(std::size_t n) {
  StoreState s;
  s.meta = StoreMeta{newId(), "2024-01-01T00:00:00.000Z", "bench", "2024-01-01T00:00:00.000Z", {}};
  s.configUpdatedAt = "2024-01-01T00:00:00.000Z";
  s.transactions = bench::syntheticTransactions(n);
  return s;
}

struct Fixture {
  StoreState state;
  VaultFiles files;
  std::string folder;
};

// One vault per size, written once into a temporary folder.
Fixture& fixture(std::size_t n) {
  static std::map<std::size_t, Fixture> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  Fixture f;
  f.state = syntheticState(n);
  f.folder = (std::filesystem::temp_directory_path() / ("fendix-vault-bench-" + std::to_string(n))).string();
  std::filesystem::remove_all(f.folder);
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(f.folder, false), "bench", f.state, "T"));
  f.files = runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(f.folder), "bench").readAll());
  f.state = decodeStore(f.files);  // in the order the vault gives it back
  return cache.emplace(n, std::move(f)).first->second;
}

VaultStore storeOf(const Fixture& f, bool syncToDisk = true) {
  return VaultStore(std::make_shared<LocalFolderBackend>(f.folder, syncToDisk), "bench");
}

// Pages the process touched for the first time (fresh memory is slow on virtual machines).
long freshPages() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Counts the fresh pages of the timed loop, per iteration.
struct FreshPages {
  explicit FreshPages(benchmark::State& s) : state(s), before(freshPages()) {}
  ~FreshPages() {
    state.counters["freshPages"] =
        benchmark::Counter(static_cast<double>(freshPages() - before), benchmark::Counter::kAvgIterations);
  }
  benchmark::State& state;
  long before;
};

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

// One movement added on the device: load, merge, write every file. The vault is put
// back as it was after each round (not timed).
void BM_SyncAddOne(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  FreshPages pages(state);
  VaultStore store = storeOf(f);
  for (auto _ : state) {
    state.PauseTiming();
    StoreState local = f.state;
    Transaction t = f.state.transactions.front();
    t.setId(newId());
    t.setUpdatedAt("2024-05-01T00:00:00.000Z");
    local.transactions.insert(local.transactions.begin(), std::move(t));
    state.ResumeTiming();
    StoreState merged = runToEnd(syncStore(store, std::move(local), "2024-05-01T00:00:00.000Z"));
    state.PauseTiming();
    merged = StoreState{};
    runToEnd(storeOf(f, false).writeFiles(VaultFiles(f.files)));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SyncAddOne)->Apply(sized);

// The device copy of the ledger, saved after every synchronisation.
void BM_DeviceCacheSave(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  LedgerSnapshot snapshot;
  snapshot.transactions = f.state.transactions;
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "fendix-cache-bench";
  std::filesystem::remove_all(folder);
  DeviceCache cache(folder);
  FreshPages pages(state);
  for (auto _ : state) cache.save(snapshot);
}
BENCHMARK(BM_DeviceCacheSave)->Apply(sized);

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
  return 0;
}
