// Reading bank statements and checking them against large ledgers: the indexed engine
// beside the plain nested-loop form of the same rules.

#include <benchmark/benchmark.h>

#include <map>
#include <random>

#include "core/cycles.h"
#include "core/new_id.h"
#include "statement/read_statement.h"
#include "statement/reconcile.h"
#include "statement/statement_amount.h"
#include "statement/statement_text.h"
#include "tests/support/reconcile_reference.h"

namespace {

using namespace fendix;

const char* kLabels[] = {"CB CARREFOUR MARKET 1234 PARIS", "PRLV SEPA EDF CLIENTS PARTICULIERS",
                         "VIR SEPA SALAIRE SOCIETE GENERALE", "\"CB BOULANGERIE; DU COIN\"",
                         "Prélèvement Free Mobile", "RETRAIT DAB 12/03 BNP PARIBAS", "CB SNCF INTERNET",
                         "Café de la Gare"};

std::string dateText(int dayIndex) {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 2010 + dayIndex / 365, rest = dayIndex % 365, month = 0;
  while (rest >= kMonthDays[month]) rest -= kMonthDays[month++];
  char buf[16];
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

const std::string& csvText(std::size_t lines) {
  static std::map<std::size_t, std::string> cache;
  auto it = cache.find(lines);
  if (it == cache.end()) it = cache.emplace(lines, statementCsv(lines)).first;
  return it->second;
}

// Bytes to lines, as the statement control does: decode, table, guessed columns, lines.
void BM_ReadStatement(benchmark::State& state) {
  const std::string& bytes = csvText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ParsedCsv csv = parseCsv(decodeStatementBytes(bytes));
    std::optional<ColumnMapping> guessed = guessMapping(csv);
    StatementReadResult read = readStatement(csv, *guessed);
    benchmark::DoNotOptimize(read);
    if (read.rows.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("lines lost");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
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

const Check& check(std::size_t lines, std::size_t txs) {
  static std::map<std::pair<std::size_t, std::size_t>, Check> cache;
  auto key = std::make_pair(lines, txs);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, makeCheck(lines, txs)).first;
  return it->second;
}

void BM_ReconcileIndexed(benchmark::State& state) {
  const Check& c = check(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const Collation collation("fr");
  std::size_t findings = 0;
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
