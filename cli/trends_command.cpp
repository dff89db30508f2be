/*
 * Sets the latest budget cycles of a ledger side by side, as an aligned text table or as JSON. The
 * command checks its options, loads the ledger and hands its visible movements to cycleTrends;
 * both outputs read the resulting CycleStats. The table is built as rows of text first and
 * measured afterwards, so header, cycles and targets share one set of widths.
 */
#include "cli/trends_command.h"

#include <charconv>

#include "cli/cli_args.h"
#include "cli/ledger_source.h"
#include "core/cycle_trends.h"
#include "core/income_shares.h"
#include "core/money_format.h"

namespace fendix::cli {
namespace {

std::size_t cyclesOption(const Args& args) {
  std::optional<std::string> text = args.option("cycles");
  if (!text) return kTrendCycles;
  std::size_t value = 0;
  // The end check refuses "5x", which from_chars alone would read as 5. Zero and values too large
  // for the type are refused as well.
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value == 0)
    throw UsageError("--cycles attend un nombre de cycles (1 ou plus) : " + *text);
  return value;
}

json::Value trendsJson(const std::vector<CycleStats>& cycles) {
  json::Array list;
  for (const CycleStats& s : cycles) {
    json::Array paniers;
    for (const BudgetRow& r : s.budget) {
      std::optional<double> part = incomeShare(r, s.revenus);
      // The share is null, not 0, when incomeShare gives none, so a reader can tell it from a real
      // zero.
      paniers.emplace_back(json::Object{{"panier", r.panier},
                                        {"reel", r.reel},
                                        {"cible", r.cibleEur},
                                        {"part", part ? json::Value(*part) : json::Value(nullptr)}});
    }
    list.emplace_back(json::Object{{"cycle", s.cycle},
                                   {"revenus", s.revenus},
                                   {"depenses", s.depenses},
                                   {"epargneNette", s.epargneNette},
                                   {"tauxEpargne", s.tauxEpargne},
                                   {"paniers", std::move(paniers)}});
  }
  return json::Object{{"cycles", std::move(list)}};
}

// Columns on screen: a UTF-8 text takes one column per code point here (accents, €, and
// the narrow no-break space of the amounts are all one column wide).
std::size_t columns(std::string_view s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a code point and are not counted: "é" is two bytes and "€"
  // three, yet each counts as 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void cell(std::ostream& out, const std::string& text, std::size_t width, bool left) {
  // The comparison comes first because the unsigned subtraction would wrap for a text wider than
  // its cell.
  std::string pad(width > columns(text) ? width - columns(text) : 0, ' ');
  out << (left ? text + pad : pad + text);
}

// The dashboard's texts of one cycle: cycle, income, expenses, net savings, rate, then
// each basket as its share of the income ("—" without positive income).
std::vector<std::string> rowTexts(const CycleStats& s) {
  std::vector<std::string> row{s.cycle, formatEuros(s.revenus), formatEuros(s.depenses),
                               formatSignedEuros(s.epargneNette), wholePercent(s.tauxEpargne * 100)};
  for (const BudgetRow& r : s.budget) row.push_back(shareText(incomeShare(r, s.revenus)));
  return row;
}

void printTable(std::ostream& out, const std::vector<CycleStats>& cycles) {
  if (cycles.empty()) {
    out << "Aucun cycle dans ce registre.\n";
    return;
  }
  out << "Tendances sur " << cycles.size() << " cycle" << (cycles.size() > 1 ? "s" : "")
      << ", du plus ancien au plus récent (paniers en % des entrées)\n\n";
  std::vector<std::vector<std::string>> rows{{"Cycle", "Entrées", "Sorties", "Épargne nette", "Taux"}};
  // The first cycle names the basket columns for the whole table, so every cycle must list the
  // same baskets in the same order. A longer row would also index past widths, which is sized from
  // this header.
  for (const BudgetRow& r : cycles.front().budget) rows.front().push_back(r.panier);
  for (const CycleStats& s : cycles) rows.push_back(rowTexts(s));
  // The four blanks fill the columns from income to rate, so the first target lands under the
  // first basket.
  std::vector<std::string> targets{"Cible", "", "", "", ""};
  for (const BudgetRow& r : cycles.front().budget) targets.push_back(percentNumber(r.ciblePct) + "%");
  rows.push_back(std::move(targets));

  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], columns(row[i]));
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out << "  ";
      cell(out, row[i], widths[i], i == 0);
    }
    out << "\n";
  }
}

}  // namespace

int trendsCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {"json"});
  args.allowOnly({"json", "cycles"});
  std::size_t count = cyclesOption(args);
  LedgerSnapshot ledger = loadLedger(args.required(0, "FICHIER"));
  std::vector<CycleStats> cycles = cycleTrends(visibleTransactions(ledger.transactions), ledger.config, count);
  if (args.flag("json"))
    out << json::write(trendsJson(cycles)) << "\n";
  else
    printTable(out, cycles);
  return 0;
}

}  // namespace fendix::cli
