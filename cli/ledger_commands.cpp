/*
 * Answers questions about a whole ledger: a cycle's figures, its forecast, an export, the list of
 * cycles. Each command parses and checks its words first, then loads the ledger, computes with the
 * core functions and writes to `out` as text or JSON. Movement positions from recentMovements()
 * are indexes into the vector it was given, so the same vector has to follow the figures into the
 * printing helpers. Exporting a vault folder takes a separate path that streams records cycle file
 * by cycle file instead of loading a snapshot.
 */
#include "cli/ledger_commands.h"

#include <filesystem>
#include <functional>

#include "cli/cli_args.h"
#include "cli/ledger_source.h"
#include "cli/output_sink.h"
#include "cli/vault_file_walk.h"
#include "cli/vault_source.h"
#include "core/cycle_forecast.h"
#include "core/cycle_stats.h"
#include "core/cycles.h"
#include "core/ledger_exports.h"
#include "core/money_format.h"

namespace fendix::cli {
namespace {

// `visible` must be the list that `s` was computed from: forecastCommand() calls this twice, once
// with the present movements and once with the expected ones, and mixing them would list the wrong
// recent ids.
json::Value statsJson(const CycleStats& s, const std::vector<Transaction>& visible) {
  json::Array budget;
  for (const BudgetRow& r : s.budget) {
    budget.emplace_back(json::Object{{"panier", r.panier},
                                     {"reel", r.reel},
                                     {"ciblePct", r.ciblePct},
                                     {"cibleEur", r.cibleEur},
                                     {"ecart", r.ecart},
                                     {"reelPct", r.reelPct},
                                     {"bon", r.bon}});
  }
  json::Array recent;
  for (std::size_t i : recentMovements(visible, s.cycle)) recent.emplace_back(visible[i].id);
  // The same formatted texts that printStats() shows, keyed by label, beside the raw numbers; here
  // an "Impôts" entry is kept even when showImpots is false.
  json::Object display;
  for (const auto& [label, text] : presentCycleStats(s).figures) display.emplace_back(label, text);
  return json::Object{{"cycle", s.cycle},
                      {"revenus", s.revenus},
                      {"besoin", s.besoin},
                      {"envie", s.envie},
                      {"dev", s.dev},
                      {"depenses", s.depenses},
                      {"impots", s.impots},
                      {"epargneBrute", s.epargneBrute},
                      {"utilisationEpargne", s.utilisationEpargne},
                      {"epargneNette", s.epargneNette},
                      {"capacite", s.capacite},
                      {"tauxEpargne", s.tauxEpargne},
                      {"solde", s.solde},
                      {"nbTransactions", s.nbTransactions},
                      {"budget", std::move(budget)},
                      {"recent", std::move(recent)},
                      {"display", std::move(display)}};
}

void printStats(std::ostream& out, const CycleStats& s, const std::vector<Transaction>& visible) {
  out << "Cycle " << s.cycle << " · " << s.nbTransactions << " mouvement" << (s.nbTransactions > 1 ? "s" : "")
      << "\n";
  // An empty cycle stops here in text form, with no figures or budget; the JSON form still carries
  // them all.
  if (s.nbTransactions == 0) {
    out << "Aucun mouvement dans ce cycle.\n";
    return;
  }
  CycleDisplay d = presentCycleStats(s);
  for (const auto& [label, text] : d.figures) {
    // Labels are matched by their exact text, so renaming one in presentCycleStats() without
    // changing it here would bring the tax line back or print the rate with a label.
    if (label == "Impôts" && !d.showImpots) continue;
    if (label == "Taux d'épargne")
      out << "  " << text << "\n";
    else
      out << "  " << label << " : " << text << "\n";
  }
  out << "Budget\n";
  for (const BudgetRow& r : s.budget) {
    out << "  " << r.panier << " : " << budgetRowAmounts(r) << " · écart " << budgetRowGap(r)
        << (r.bon ? " ✓" : " ✗") << "\n";
  }
  out << "Derniers mouvements\n";
  for (std::size_t i : recentMovements(visible, s.cycle)) {
    const Transaction& t = visible[i];
    out << "  " << t.date << "  " << t.description << "  " << formatMoney(t.montant) << "  " << t.panier << "\n";
  }
}

// A vault's export, written as its cycle files are read: its records are never all held.
void exportVaultFolder(const std::string& folder, bool csv, TextSink& sink) {
  requireVaultFolder(folder);
  VaultOutline vault = readVaultOutline(folder);
  // Just the fixed files are decoded here; they give the config, imported hashes and schedules,
  // while the movements come later from the cycle files.
  StoreState fixed = decodeStore(vault.fixedFiles);
  auto eachRecord = [&](const std::function<void(const Transaction&)>& write) {
    forEachCycleFile(folder, vault.cyclePaths, [&write](CycleFileRead& file) {
      // A cycle file that does not decode ends the export with its own error rather than leaving a
      // gap; chunks already sent to the output stay there.
      if (file.decodeError) std::rethrow_exception(file.decodeError);
      for (const Transaction& t : file.records) write(t);
    });
  };
  if (csv) {
    CsvExportWriter writer(sink);
    eachRecord([&writer](const Transaction& t) { writer.add(t); });
    writer.finish();
  } else {
    LedgerSnapshot shape = snapshotOf(StoreState{});  // what the app exports for a vault's ledger
    // The list is passed as a callback that reads the vault while the snapshot is being written,
    // so no vector of all movements is built.
    writeSnapshot(
        shape.version, [&](TransactionListWriter& list) { eachRecord([&list](const Transaction& t) { list.add(t); }); },
        fixed.config, fixed.importedHashes, sink, fixed.recurring);
  }
}

}  // namespace

int statsCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {"json"});
  args.allowOnly({"json", "cycle"});
  LedgerSnapshot ledger = loadLedger(args.required(0, "FICHIER"));
  std::vector<Transaction> visible = visibleTransactions(ledger.transactions);
  // value_or() takes a ready value, so the automatic cycle is worked out even when --cycle is
  // given.
  std::string cycle = args.option("cycle").value_or(automaticCycle(visible, todayDate()));
  CycleStats stats = computeCycleStats(visible, cycle, ledger.config);
  if (args.flag("json"))
    out << json::write(statsJson(stats, visible)) << "\n";
  else
    printStats(out, stats, visible);
  return 0;
}

int forecastCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {"json"});
  args.allowOnly({"json", "cycle"});
  LedgerSnapshot ledger = loadLedger(args.required(0, "FICHIER"));
  std::vector<Transaction> visible = visibleTransactions(ledger.transactions);
  // Taken from the date alone, whereas stats also looks at the ledger's movements.
  std::string cycle = args.option("cycle").value_or(cycleLabel(todayDate()));
  if (!cycleDates(cycle)) throw UsageError("Cycle invalide : " + cycle + " (par exemple « 2025 mars »).");
  // Gets the full transaction list, not `visible`, so that movements filtered out of view are
  // still there to compare the occurrences with.
  std::vector<Occurrence> upcoming = cycleUpcoming(ledger.recurring, ledger.transactions, cycle);
  std::vector<Transaction> expected = withUpcoming(visible, upcoming);
  // Same cycle and config for both, so `now` and `then` differ by the upcoming occurrences alone.
  CycleStats now = computeCycleStats(visible, cycle, ledger.config);
  CycleStats then = computeCycleStats(expected, cycle, ledger.config);
  if (args.flag("json")) {
    json::Array list;
    for (const Occurrence& o : upcoming)
      list.emplace_back(json::Object{{"id", o.id},
                                     {"date", o.date},
                                     {"description", o.schedule->description},
                                     {"montant", o.schedule->montant},
                                     {"panier", o.schedule->panier},
                                     {"sousCategorie", o.schedule->sousCategorie}});
    out << json::write(json::Object{{"cycle", cycle},
                                    {"upcoming", std::move(list)},
                                    {"stats", statsJson(now, visible)},
                                    {"expected", statsJson(then, expected)}})
        << "\n";
    return 0;
  }
  out << "D'ici la fin du cycle " << cycle << "\n";
  if (upcoming.empty()) out << "  Aucune échéance à venir.\n";
  for (const Occurrence& o : upcoming)
    out << "  " << o.date << "  " << o.schedule->description << "  " << formatMoney(o.schedule->montant) << "  "
        << o.schedule->panier << "\n";
  out << "Variation du compte prévue : " << formatSignedEuros(then.solde) << "\n"
      << "Épargne nette prévue : " << formatEuros(then.epargneNette) << "\n";
  for (const BudgetRow& r : then.budget)
    out << "  " << r.panier << " : " << wholePercent(r.reelPct) << " prévu pour " << wholePercent(r.ciblePct) << " visé\n";
  return 0;
}

int exportCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {"csv", "json"});
  args.allowOnly({"csv", "json"});
  // Equal means both given or neither; exactly one is required.
  if (args.flag("csv") == args.flag("json")) throw UsageError("Choisir --csv ou --json.");
  std::string source = args.required(0, "FICHIER");
  // Streamed in chunks: a large ledger never needs its whole export in memory.
  TextSink sink = sinkTo(out);
  std::error_code ec;
  // With the error_code form a missing path gives false instead of throwing, and loadLedger() then
  // reports the read error.
  if (std::filesystem::is_directory(source, ec)) {
    exportVaultFolder(source, args.flag("csv"), sink);
    return 0;
  }
  LedgerSnapshot ledger = loadLedger(source);
  if (args.flag("csv"))
    writeCsvExport(ledger.transactions, sink);
  else
    writeSnapshot(ledger, sink);
  return 0;
}

int cyclesCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {});
  args.allowOnly({});
  LedgerSnapshot ledger = loadLedger(args.required(0, "FICHIER"));
  json::Array labels;
  // The returned vector lives until the loop ends, so its strings can be moved out. The result is
  // a JSON array, there being no text form.
  for (std::string& c : listCycles(ledger.transactions)) labels.emplace_back(std::move(c));
  out << json::write(json::Value(std::move(labels))) << "\n";
  return 0;
}

}  // namespace fendix::cli
