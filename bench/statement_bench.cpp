// Reading bank statements and checking them against large ledgers: the indexed engine
// beside the plain nested-loop form of the same rules. FENDIX_PERF_DATA may name the
// folder of the team's generated data (stmt-N.csv, ledger-N/vault): the benchmarks then
// read those files, so that other engines can time the same ones; else synthetic data.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "bench/fresh_pages.h"
#include "core/cycles.h"
#include "core/new_id.h"
#include "statement/read_statement.h"
#include "statement/statement_file.h"
#include "statement/reconcile.h"
#include "statement/statement_amount.h"
#include "statement/statement_text.h"
#include "tests/support/reconcile_reference.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/store_format.h"
#include "vault/vault_store.h"

namespace {

using namespace fendix;
using bench::FreshPages;

const char* kLabels[] = {"CB CARREFOUR MARKET 1234 PARIS", "PRLV SEPA EDF CLIENTS PARTICULIERS",
                         "VIR SEPA SALAIRE SOCIETE GENERALE", "\"CB BOULANGERIE; DU COIN\"",
                         "Prélèvement Free Mobile", "RETRAIT DAB 12/03 BNP PARIBAS", "CB SNCF INTERNET",
                         "Café de la Gare"};

std::string dateText(int dayIndex) {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 2010 + dayIndex / 365, rest = dayIndex % 365, month = 0;
  while (rest >= kMonthDays[month]) rest -= kMonthDays[month++];
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month + 1, rest + 1);
  return buf;
}

// A French bank's export: ";" cells, day-first dates, decimal commas, grouped thousands.
std::string statementCsv(std::size_t lines) {
  std::mt19937 rng(11);
  std::string text = "\xEF\xBB\xBF" "Date opération;Libellé;Montant;Devise\r\n";
  for (std::size_t i = 0; i < lines; ++i) {
    int day = static_cast<int>(i * 3650 / std::max<std::size_t>(lines, 1));
    std::string d = dateText(day);
    std::string dayFirst = d.substr(8, 2) + "/" + d.substr(5, 2) + "/" + d.substr(0, 4);
    int cents = static_cast<int>(rng() % 300000) - 200000;
    if (cents == 0) cents = 1;  // a 0 amount is no operation
    char amount[32];
    int whole = std::abs(cents) / 100;
    if (whole >= 1000)
      std::snprintf(amount, sizeof amount, "%s%d %03d,%02d", cents < 0 ? "-" : "", whole / 1000, whole % 1000,
                    std::abs(cents) % 100);
    else
      std::snprintf(amount, sizeof amount, "%s%d,%02d", cents < 0 ? "-" : "", whole, std::abs(cents) % 100);
    text += dayFirst + ";" + kLabels[rng() % std::size(kLabels)] + ";" + amount + ";EUR\r\n";
  }
  return text;
}

// A file of the reference data, when FENDIX_PERF_DATA names a folder that holds it.
std::optional<std::filesystem::path> referenceFile(const std::string& name) {
  const char* root = std::getenv("FENDIX_PERF_DATA");
  if (!root || !*root) return std::nullopt;
  std::filesystem::path path = std::filesystem::path(root) / name;
  if (!std::filesystem::exists(path)) return std::nullopt;
  return path;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct StatementText {
  std::string bytes;
  bool reference = false;
};

// stmt-N.csv of the reference data, else a synthetic statement of N lines.
const StatementText& csvText(std::size_t lines) {
  static std::map<std::size_t, StatementText> cache;
  auto it = cache.find(lines);
  if (it != cache.end()) return it->second;
  StatementText text;
  if (auto file = referenceFile("stmt-" + std::to_string(lines) + ".csv")) {
    text = {fileBytes(*file), true};
  } else {
    text = {statementCsv(lines), false};
  }
  return cache.emplace(lines, std::move(text)).first->second;
}

// Bytes to lines, as the statement control does: decode, table, guessed columns, lines.
// The bytes are handed over as a file's are once read (the copy that stands for the
// read is not timed), and the table reads them in place.
void BM_ReadStatement(benchmark::State& state) {
  const StatementText& text = csvText(static_cast<std::size_t>(state.range(0)));
  const std::string& bytes = text.bytes;
  long pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string read(bytes);
    state.ResumeTiming();
    const long before = bench::freshPages();
    {
      ParsedCsv csv = parseCsvBytes(std::move(read));
      std::optional<ColumnMapping> guessed = guessMapping(csv);
      StatementReadResult lines = readStatement(csv, *guessed);
      benchmark::DoNotOptimize(lines);
      if (lines.rows.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("lines lost");
    }
    pages += bench::freshPages() - before;
  }
  state.counters["freshPages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["reference"] = text.reference;
}
BENCHMARK(BM_ReadStatement)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

struct Check {
  std::vector<StatementLine> lines;
  std::vector<Transaction> transactions;
  DateRange range;
};

// Ten years of ledger, and a statement whose lines mostly copy its movements: 80 %
// exact (up to 3 days late), 10 % with another amount, 10 % unknown to the ledger.
Check makeCheck(std::size_t lineCount, std::size_t txCount) {
  std::mt19937 rng(5);
  Check c;
  c.transactions.reserve(txCount);
  for (std::size_t i = 0; i < txCount; ++i) {
    Transaction t;
    int day = static_cast<int>(rng() % 3650);
    t.setId(newId());
    t.setDate(dateText(day));
    t.setDescription(kLabels[rng() % std::size(kLabels)]);
    t.setMontant(static_cast<double>(static_cast<int>(rng() % 300000) - 200000) / 100);
    t.setUpdatedAt("2024-03-10T10:00:00.000Z");
    c.transactions.push_back(std::move(t));
  }
  c.lines.reserve(lineCount);
  for (std::size_t i = 0; i < lineCount; ++i) {
    const Transaction& t = c.transactions[rng() % txCount];
    int kind = static_cast<int>(rng() % 10);
    std::string date = kind == 9 ? dateText(static_cast<int>(rng() % 3650)) : t.date;
    if (kind < 8) date = dateText(std::min(3649, static_cast<int>(*dayDistance(t.date, "2010-01-01")) + static_cast<int>(rng() % 4)));
    double montant = kind == 8 ? roundToCents(t.montant * 1.1) : kind == 9 ? -12.34 : t.montant;
    if (montant == 0) montant = 1;
    c.lines.push_back({date, montant, t.description, statementLineHash(date, montant, t.description)});
  }
  c.range = {"2010-01-01", "2019-12-31"};
  return c;
}

// stmt-L.csv read as the app reads it, against the movements of ledger-T/vault, over
// every date (as the other engine matches them all); none without the reference data.
std::optional<Check> referenceCheck(std::size_t lineCount, std::size_t txCount) {
  auto csvFile = referenceFile("stmt-" + std::to_string(lineCount) + ".csv");
  auto vault = referenceFile("ledger-" + std::to_string(txCount) + "/vault");
  if (!csvFile || !vault) return std::nullopt;
  Check c;
  ParsedCsv csv = parseCsvBytes(fileBytes(*csvFile));
  c.lines = readStatement(csv, *guessMapping(csv)).rows.toVector();
  VaultFiles files = runToEnd(VaultStore(std::make_shared<LocalFolderBackend>(vault->string()), "bench").readAll());
  c.transactions = decodeStore(files).transactions;
  c.range = {"0000-01-01", "9999-12-31"};
  return c;
}

const Check& check(std::size_t lines, std::size_t txs) {
  static std::map<std::pair<std::size_t, std::size_t>, Check> cache;
  auto key = std::make_pair(lines, txs);
  auto it = cache.find(key);
  if (it == cache.end()) {
    std::optional<Check> reference = referenceCheck(lines, txs);
    it = cache.emplace(key, reference ? std::move(*reference) : makeCheck(lines, txs)).first;
  }
  return it->second;
}

void BM_ReconcileIndexed(benchmark::State& state) {
  const Check& c = check(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const Collation collation("fr");
  std::size_t findings = 0;
  FreshPages pages(state);
  for (auto _ : state) {
    auto items = reconcileStatement(c.lines, c.transactions, c.range, "2024-04-01T10:00:00.000Z", collation);
    findings = items.size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_ReconcileIndexed)
    ->Args({10000, 100000})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond);

void BM_ReconcileNestedLoop(benchmark::State& state) {
  const Check& c = check(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const Collation collation("fr");
  std::size_t findings = 0;
  for (auto _ : state) {
    auto items = test::referenceReconcile(c.lines, c.transactions, c.range, "2024-04-01T10:00:00.000Z", collation);
    findings = items.size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["findings"] = static_cast<double>(findings);
}
// 100k × 100k takes minutes in this form: only the 10k-line statement is run.
BENCHMARK(BM_ReconcileNestedLoop)->Args({10000, 100000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
