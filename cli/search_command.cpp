/*
 * Filters a ledger's movements and prints the matches with their count and total, as text lines or
 * as one JSON object. Filtering yields positions in the loaded transaction list rather than
 * copies, so that list must stay alive and in the same order until printing ends.
 */
#include "cli/search_command.h"

#include <optional>

#include "cli/cli_args.h"
#include "cli/ledger_source.h"
#include "core/history_filter.h"
#include "core/ledger_exports.h"
#include "core/money_format.h"
#include "statement/statement_amount.h"

namespace fendix::cli {

int searchCommand(const std::vector<std::string>& words, std::ostream& out) {
  Args args(words, {"json"});
  args.allowOnly({"json", "texte", "panier", "cycle"});
  LedgerSnapshot ledger = loadLedger(args.required(0, "FICHIER"));
  HistoryFilter filter{args.option("texte").value_or(""), args.option("panier").value_or(""),
                       args.option("cycle").value_or("")};
  const std::vector<Transaction>& list = ledger.transactions;
  std::optional<SearchTexts> texts;
  // The search texts are built from the whole list just when the filter needs them; otherwise
  // filterHistory receives a null pointer.
  if (needsSearchTexts(filter)) texts.emplace(list);
  // The history's first order: latest date first.
  FilteredHistory found = filterHistory(list, texts ? &*texts : nullptr, historyOrder(list, HistoryOrder{}), filter);

  if (args.flag("json")) {
    json::Array ids;
    for (std::size_t i : found.indices) ids.emplace_back(list[i].id);
    // JSON carries ids only, in the order found, with the sum rounded to cents.
    out << json::write(json::Object{{"count", static_cast<double>(found.indices.size())},
                                    {"total", roundToCents(found.sum)},
                                    {"ids", std::move(ids)}})
        << "\n";
    return 0;
  }
  for (std::size_t i : found.indices) {
    const Transaction& t = list[i];
    out << t.date << "  " << t.description << "  " << formatMoney(t.montant) << "  " << t.panier << "\n";
  }
  out << filteredSummary(found.indices.size(), found.sum) << "\n";
  return 0;
}

}  // namespace fendix::cli
