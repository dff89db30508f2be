// Dashboard figures and exports over large ledgers.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "bench/synthetic_ledger.h"
#include "core/cycle_stats.h"
#include "core/cycles.h"
#include "core/history_filter.h"
#include "core/json_value.h"
#include "core/ledger_exports.h"
#include "core/ledger_snapshot.h"
#include "core/ledger_views.h"
#include "core/schedule_rules.h"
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

// Pages the process touched for the first time (fresh memory is slow on virtual machines).
long freshPages() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The import of an export text, with the fresh pages of each round.
void timeImport(benchmark::State& state, const std::string& text) {
  long before = freshPages();
  for (auto _ : state) benchmark::DoNotOptimize(parseSnapshotJson(text));
  state.counters["freshPages"] =
      benchmark::Counter(static_cast<double>(freshPages() - before), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsonImport(benchmark::State& state) {
  timeImport(state, serializeSnapshot(ledger(static_cast<std::size_t>(state.range(0)))));
}

// The reference data's ledger export of `n` movements (FENDIX_PERF_DATA/ledger-N/snapshot.json),
// when there is one: the V8 reference reads the same file.
void BM_JsonImportReference(benchmark::State& state) {
  const char* root = std::getenv("FENDIX_PERF_DATA");
  std::filesystem::path path = std::filesystem::path(root ? root : "") / ("ledger-" + std::to_string(state.range(0))) / "snapshot.json";
  std::ifstream in(path, std::ios::binary);
  if (!root || !*root || !in) {
    state.SkipWithError("no reference export (FENDIX_PERF_DATA)");
    return;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  timeImport(state, text);
}

// One object of n distinct keys, as a config.json from a hostile or broken device may be.
void BM_WideObject(benchmark::State& state) {
  std::string text = "{";
  for (int64_t i = 0; i < state.range(0); ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The history's search: folding the ledger's texts, once per change of the ledger.
void BM_SearchTexts(benchmark::State& state) {
  const LedgerSnapshot& s = ledger(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(SearchTexts(s.transactions));
}

// One keystroke in the history's search field: the filter over the sorted history, the
// first window of rows and the line under the filters, as the engine answers the page.
void historyKeystroke(benchmark::State& state, const HistoryFilter& filter) {
  const LedgerSnapshot& s = ledger(static_cast<std::size_t>(state.range(0)));
  SearchTexts texts(s.transactions);
  std::vector<std::size_t> sorted = historyOrder(s.transactions, HistoryOrder{});
  std::size_t found = 0;
  for (auto _ : state) {
    FilteredHistory f = filterHistory(s.transactions, &texts, sorted, filter);
    benchmark::DoNotOptimize(historyRows(s.transactions, f.indices, HistoryOrder{}, 0, 100));
    benchmark::DoNotOptimize(filteredSummary(f.indices.size(), f.sum));
    found = f.indices.size();
  }
  state.counters["found"] = static_cast<double>(found);
}

// A word a few movements carry.
void BM_HistorySearchWord(benchmark::State& state) { historyKeystroke(state, {"magasin 42"}); }
// A word every movement carries: every index kept, every amount added.
void BM_HistorySearchEveryRow(benchmark::State& state) { historyKeystroke(state, {"ete"}); }
// An amount as the history writes it.
void BM_HistorySearchAmount(benchmark::State& state) { historyKeystroke(state, {"12,50"}); }
// A basket and a cycle chosen, no text.
void BM_HistoryBasketAndCycle(benchmark::State& state) {
  const LedgerSnapshot& s = ledger(static_cast<std::size_t>(state.range(0)));
  historyKeystroke(state, {"", "Besoin", s.transactions[s.transactions.size() / 2].cycle});
}

// Posting at start when nothing is due: 100 monthly schedules, each posted up to today for
// two years, in a ledger of N movements; what the controller's postDueOccurrences computes.
void BM_PostingNothingDue(benchmark::State& state) {
  std::vector<Transaction> list = ledger(static_cast<std::size_t>(state.range(0))).transactions;
  std::vector<Schedule> schedules(100);
  for (int k = 0; k < 100; ++k) {
    Schedule& s = schedules[k];
    s.set("id", json::Value("echeance-" + std::to_string(k)));
    s.set("debut", json::Value(dateText(CalendarDate{2023, 1, 1 + k % 28})));
    s.set("montant", -10.0);
    s.set("updatedAt", "2023-01-01T00:00:00.000Z");
    for (const std::string& date : dueDates(s, "2024-12-31")) {
      Transaction t;
      t.setId(occurrenceId(s.id, date));
      t.setDate(date);
      list.push_back(std::move(t));
    }
  }
  for (auto _ : state) {
    std::vector<Occurrence> due =
        pendingOccurrences(schedules, ledgerOccurrences(list), "2024-12-31", Posting::automaticOnly);
    if (!due.empty()) state.SkipWithError("something was due");
    benchmark::DoNotOptimize(due);
  }
}

BENCHMARK(BM_PostingNothingDue)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTexts)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySearchWord)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySearchEveryRow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySearchAmount)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryBasketAndCycle)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CycleStats)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendsView)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExport)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonExport)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExportStreamed)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonExportStreamed)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonImport)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonImportReference)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideObject)->Arg(10'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
