// Dashboard figures and exports over large ledgers.

#include <benchmark/benchmark.h>

#include <map>

#include "bench/synthetic_ledger.h"
#include "core/cycle_stats.h"
#include "core/cycles.h"
#include "core/json_value.h"
#include "core/ledger_exports.h"
#include "core/ledger_snapshot.h"
#include "core/trends_view.h"

namespace {

using namespace fendix;

LedgerSnapshot syntheticLedger(std::size_t n) {
  LedgerSnapshot s;
  s.transactions = bench::syntheticTransactions(n);
  return s;
}

const LedgerSnapshot& ledger(std::size_t n) {
  static std::map<std::size_t, LedgerSnapshot> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, syntheticLedger(n)).first;
  return it->second;
}

void BM_CycleStats(benchmark::State& state) {
  const LedgerSnapshot& s = ledger(static_cast<std::size_t>(state.range(0)));
  std::string cycle = s.transactions[s.transactions.size() / 2].cycle;
  for (auto _ : state) benchmark::DoNotOptimize(computeCycleStats(s.transactions, cycle, s.config));
}

// The dashboard's trends card: twelve cycles from one pass over the ledger.
void BM_TrendsView(benchmark::State& state) {
  const LedgerSnapshot& s = ledger(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(trendsView(s.transactions, s.config));
}

void BM_CsvExport(benchmark::State& state) {
  const LedgerSnapshot& s = ledger(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(buildCsvExport(s.transactions));
}

void BM_JsonExport(benchmark::State& state) {
  const LedgerSnapshot& s = ledger(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(serializeSnapshot(s));
}

// Exports as the app and the CLI write them: streamed in 1 MiB chunks to a file.
template <typename Write>
void streamToDevNull(benchmark::State& state, Write write) {
  std::FILE* devNull = std::fopen("/dev/null", "wb");
  TextSink sink;
  sink.flushTo = [devNull](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), devNull); };
  for (auto _ : state) write(sink);
  std::fclose(devNull);
}

void BM_CsvExportStreamed(benchmark::State& state) {
  const LedgerSnapshot& s = ledger(static_cast<std::size_t>(state.range(0)));
  streamToDevNull(state, [&](TextSink& sink) { writeCsvExport(s.transactions, sink); });
}

void BM_JsonExportStreamed(benchmark::State& state) {
  const LedgerSnapshot& s = ledger(static_cast<std::size_t>(state.range(0)));
  streamToDevNull(state, [&](TextSink& sink) { writeSnapshot(s, sink); });
}

void BM_JsonImport(benchmark::State& state) {
  std::string text = serializeSnapshot(ledger(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(parseSnapshotJson(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// One object of n distinct keys, as a config.json from a hostile or broken device may be.
void BM_WideObject(benchmark::State& state) {
  std::string text = "{";
  for (int64_t i = 0; i < state.range(0); ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_CycleStats)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendsView)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExport)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonExport)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExportStreamed)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonExportStreamed)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonImport)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideObject)->Arg(10'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
