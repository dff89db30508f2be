#include "statement/reconcile.h"

#include "statement/reconcile_match.h"
#include "statement/reconcile_order.h"

namespace fendix {

std::vector<ReconcileItem> reconcileStatement(const std::vector<StatementLine>& lines,
                                              const std::vector<Transaction>& transactions, const DateRange& range,
                                              std::string_view now, const Collation& collation) {
  std::vector<const StatementLine*> inRangeLines;
  std::vector<OrderEntry> lineKeys;
  for (const StatementLine& l : lines) {
    if (!range.contains(l.date)) continue;
    inRangeLines.push_back(&l);
    lineKeys.push_back({l.date, l.montant, l.hash});
  }
  std::vector<const Transaction*> inRangeTransactions;
  std::vector<OrderEntry> transactionKeys;
  for (const Transaction& t : transactions) {
    if (!t.isVisible() || !range.contains(t.date)) continue;
    inRangeTransactions.push_back(&t);
    transactionKeys.push_back({t.date, t.montant, t.id});
  }

  std::vector<const StatementLine*> sortedLines;
  std::vector<MatchInput> lineInputs;
  for (std::uint32_t i : collatedOrder(lineKeys, collation)) {
    sortedLines.push_back(inRangeLines[i]);
    lineInputs.push_back({inRangeLines[i]->montant, dayNumber(inRangeLines[i]->date)});
  }
  std::vector<const Transaction*> sortedTransactions;
  std::vector<MatchInput> transactionInputs;
  for (std::uint32_t i : collatedOrder(transactionKeys, collation)) {
    sortedTransactions.push_back(inRangeTransactions[i]);
    transactionInputs.push_back({inRangeTransactions[i]->montant, dayNumber(inRangeTransactions[i]->date)});
  }

  MatchResult match = matchGreedy(lineInputs, transactionInputs);

  std::vector<ReconcileItem> findings;
  auto add = [&](std::string id, std::string_view type, const StatementLine* line, const Transaction* tx) {
    ReconcileItem& item = findings.emplace_back();
    item.id = std::move(id);
    item.type = std::string(type);
    if (line) item.statement = *line;
    if (tx) item.txId = tx->id;
    item.updatedAt = std::string(now);
  };
  for (auto [l, t] : match.nearPairs) {
    const StatementLine* line = sortedLines[l];
    const Transaction* tx = sortedTransactions[t];
    add(amountDiffId(line->hash, tx->id), kAmountDiff, line, tx);
  }
  for (std::size_t l = 0; l < sortedLines.size(); ++l)
    if (!match.lineMatched[l]) add(missingAppId(sortedLines[l]->hash), kMissingApp, sortedLines[l], nullptr);
  for (std::size_t t = 0; t < sortedTransactions.size(); ++t)
    if (!match.transactionMatched[t])
      add(missingBankId(sortedTransactions[t]->id), kMissingBank, nullptr, sortedTransactions[t]);
  return findings;
}

std::vector<ReconcileItem> reconcileStatement(const std::vector<StatementLine>& lines,
                                              const std::vector<Transaction>& transactions, const DateRange& range,
                                              std::string_view now) {
  return reconcileStatement(lines, transactions, range, now, Collation(deviceLocale()));
}

}  // namespace fendix
