/*
 * Compares statement lines with ledger transactions and turns the differences into findings. Each
 * side is first filtered to the range and sorted into two parallel lists: pointers to the caller's
 * records, and the amounts and day numbers the matcher reads. The matcher answers in positions of
 * those sorted lists, which lead back to the full records when the findings are written. Near
 * pairs come first, then lines left alone, then transactions left alone. Findings copy what they
 * need, so they don't depend on the input vectors afterwards.
 */
#include "statement/reconcile.h"

#include <algorithm>

#include "statement/huge_pages.h"
#include "statement/reconcile_match.h"
#include "statement/reconcile_order.h"

namespace fendix {

namespace {

// The records of one side that lie in the range, in check order, with what the
// matching passes read of them. Everything is read from the records in one pass in
// list order; after sorting only these compact lists are visited.
template <class Record>
struct CheckSide {
  // Parallel lists: records[i] and inputs[i] describe the same record, which is how a position
  // from the matcher leads back to its source. The pointers aim into the vector given to the
  // constructor, which must outlive this object and stay unchanged.
  std::vector<const Record*> records;
  std::vector<MatchInput> inputs;

  // `tie` gives the text that separates records of equal date and amount. It returns a view, so it
  // must point into the record itself, not into a temporary string.
  template <class Tie>
  CheckSide(const std::vector<Record>& all, bool (*keep)(const Record&, const DateRange&), const DateRange& range,
            Tie tie, const Collation& collation) {
    std::vector<const Record*> kept;
    std::vector<OrderEntry> keys;
    std::vector<MatchInput> values;
    kept.reserve(all.size());
    keys.reserve(all.size());
    values.reserve(all.size());
    for (const Record& r : all) {
      if (!keep(r, range)) continue;
      kept.push_back(&r);
      const std::int64_t day = dayNumber(r.date);
      keys.push_back({r.date, r.montant, tie(r), day});
      values.push_back({r.montant, day});
    }
    records.reserve(kept.size());
    inputs.reserve(kept.size());
    // The order holds positions in the kept lists, so both lists go through the same index to stay
    // aligned: for an order 2, 0, 1, records[0] is kept[2] and inputs[0] is values[2].
    for (std::uint32_t i : collatedOrder(keys, collation)) {
      records.push_back(kept[i]);
      inputs.push_back(values[i]);
    }
  }
};

bool lineInRange(const StatementLine& l, const DateRange& range) { return range.contains(l.date); }
// A transaction that is not visible is left out before matching, so it can neither pair with a
// line nor be reported as missing from the bank.
bool transactionInRange(const Transaction& t, const DateRange& range) {
  return t.isVisible() && range.contains(t.date);
}

}  // namespace

std::vector<ReconcileItem> reconcileStatement(const std::vector<StatementLine>& lines,
                                              const std::vector<Transaction>& transactions, const DateRange& range,
                                              std::string_view now, const Collation& collation) {
  const CheckSide<StatementLine> lineSide(
      lines, lineInRange, range, [](const StatementLine& l) { return std::string_view(l.hash); }, collation);
  const CheckSide<Transaction> transactionSide(
      transactions, transactionInRange, range, [](const Transaction& t) { return std::string_view(t.id); },
      collation);
  const std::vector<const StatementLine*>& sortedLines = lineSide.records;
  const std::vector<const Transaction*>& sortedTransactions = transactionSide.records;

  MatchResult match = matchGreedy(lineSide.inputs, transactionSide.inputs);

  std::vector<ReconcileItem> findings;
  // One slot for each near pair and each record left unmatched, which is what the three loops
  // below add. The buffer therefore doesn't move while it fills, and the huge page advice, given
  // before the first write, covers the memory really used.
  findings.reserve(match.nearPairs.size() +
                   static_cast<std::size_t>(std::count(match.lineMatched.begin(), match.lineMatched.end(), false)) +
                   static_cast<std::size_t>(
                       std::count(match.transactionMatched.begin(), match.transactionMatched.end(), false)));
  adviseHugePages(findings.data(), findings.capacity() * sizeof(ReconcileItem));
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
  // Check order is far from the records' order in memory, and each finding copies texts
  // the record points to: the record is fetched some findings ahead, its texts nearer.
  constexpr std::size_t kRecordAhead = 16, kTextAhead = 8;
  const std::size_t lineCount = sortedLines.size();
  for (std::size_t l = 0; l < lineCount; ++l) {
    if (l + kRecordAhead < lineCount && !match.lineMatched[l + kRecordAhead])
      __builtin_prefetch(sortedLines[l + kRecordAhead]);
    // Finding the texts' addresses means reading the record, hence the shorter distance: record 16
    // is requested at l = 0 and its texts at l = 8. The bounds tests keep the look-ahead inside
    // the list, and matched lines are skipped because they produce no finding here.
    if (l + kTextAhead < lineCount && !match.lineMatched[l + kTextAhead]) {
      __builtin_prefetch(sortedLines[l + kTextAhead]->libelle.data());
      __builtin_prefetch(sortedLines[l + kTextAhead]->hash.data());
    }
    if (!match.lineMatched[l]) add(missingAppId(sortedLines[l]->hash), kMissingApp, sortedLines[l], nullptr);
  }
  const std::size_t transactionCount = sortedTransactions.size();
  for (std::size_t t = 0; t < transactionCount; ++t) {
    if (t + kRecordAhead < transactionCount && !match.transactionMatched[t + kRecordAhead])
      __builtin_prefetch(&sortedTransactions[t + kRecordAhead]->id);
    if (t + kTextAhead < transactionCount && !match.transactionMatched[t + kTextAhead])
      __builtin_prefetch(sortedTransactions[t + kTextAhead]->id.data());
    if (!match.transactionMatched[t])
      add(missingBankId(sortedTransactions[t]->id), kMissingBank, nullptr, sortedTransactions[t]);
  }
  return findings;
}

std::vector<ReconcileItem> reconcileStatement(const std::vector<StatementLine>& lines,
                                              const std::vector<Transaction>& transactions, const DateRange& range,
                                              std::string_view now) {
  return reconcileStatement(lines, transactions, range, now, Collation(deviceLocale()));
}

}  // namespace fendix
