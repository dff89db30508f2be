/*
 * Filters both inputs to the date range, sorts pointers to what is left, then pairs lines with
 * transactions greedily in two passes: equal amounts within 4 days, then close amounts within 2.
 * The flags lineMatched and txMatched are shared by the passes, so a line or transaction paired
 * once takes no further part. Whatever stays unflagged becomes a missing-in-app or missing-in-bank
 * finding. The pointers refer into the caller's vectors, and findings copy what they need.
 */
#pragma once
// The statement check written as plainly as its rules read: sort with the collator,
// then walk every line against every transaction, twice. Slow on purpose; the engine's
// indexed form must give exactly the same findings.

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/cycles.h"
#include "core/transaction.h"
#include "statement/collation.h"
#include "statement/reconcile_item.h"
#include "statement/statement_line.h"

namespace fendix::test {

inline std::vector<ReconcileItem> referenceReconcile(const std::vector<StatementLine>& lines,
                                                     const std::vector<Transaction>& transactions,
                                                     const DateRange& range, std::string_view now,
                                                     const Collation& collation) {
  std::vector<const StatementLine*> ls;
  for (const StatementLine& l : lines)
    if (range.contains(l.date)) ls.push_back(&l);
  std::vector<const Transaction*> ts;
  for (const Transaction& t : transactions)
    if (t.isVisible() && range.contains(t.date)) ts.push_back(&t);

  // The order decides the pairs, since both passes take the first candidate that fits. Equal dates
  // fall back to the amount, then to the hash, and full ties keep their input order.
  std::stable_sort(ls.begin(), ls.end(), [&](const StatementLine* a, const StatementLine* b) {
    if (int d = collation.compare(a->date, b->date)) return d < 0;
    if (a->montant != b->montant) return a->montant < b->montant;
    return collation.compare(a->hash, b->hash) < 0;
  });
  std::stable_sort(ts.begin(), ts.end(), [&](const Transaction* a, const Transaction* b) {
    if (int d = collation.compare(a->date, b->date)) return d < 0;
    if (a->montant != b->montant) return a->montant < b->montant;
    return collation.compare(a->id, b->id) < 0;
  });

  // Dates for which dayDistance gives no value count as too far apart, so they pair with nothing.
  auto within = [](std::string_view a, std::string_view b, long long days) {
    auto d = dayDistance(a, b);
    return d && *d <= days;
  };
  std::vector<bool> lineMatched(ls.size()), txMatched(ts.size());
  for (std::size_t i = 0; i < ls.size(); ++i) {
    for (std::size_t j = 0; j < ts.size(); ++j) {
      // The first free transaction wins, not the nearest: for a line of the 10th, one of the 7th
      // is taken before an equal amount of the 10th.
      if (txMatched[j] || ts[j]->montant != ls[i]->montant || !within(ls[i]->date, ts[j]->date, 4)) continue;
      lineMatched[i] = txMatched[j] = true;
      break;
    }
  }

  std::vector<ReconcileItem> diffs, missingApp, missingBank;
  auto item = [&](std::string id, std::string_view type) {
    ReconcileItem r;
    r.id = std::move(id);
    r.type = std::string(type);
    r.updatedAt = std::string(now);
    return r;
  };
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (lineMatched[i]) continue;
    double a = ls[i]->montant;
    for (std::size_t j = 0; j < ts.size(); ++j) {
      if (txMatched[j]) continue;
      double b = ts[j]->montant;
      if ((a >= 0) != (b >= 0)) continue;
      if (!within(ls[i]->date, ts[j]->date, 2)) continue;
      // The gap is measured against the larger amount: -100 and -80 give 20/100 = 0.2 and pair,
      // -100 and -79 give 0.21 and do not. Two zeros give NaN, which the negated test rejects.
      if (!(std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b)) <= 0.2)) continue;
      lineMatched[i] = txMatched[j] = true;
      ReconcileItem r = item(amountDiffId(ls[i]->hash, ts[j]->id), kAmountDiff);
      r.statement = *ls[i];
      r.txId = ts[j]->id;
      diffs.push_back(std::move(r));
      break;
    }
  }
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (lineMatched[i]) continue;
    ReconcileItem r = item(missingAppId(ls[i]->hash), kMissingApp);
    r.statement = *ls[i];
    missingApp.push_back(std::move(r));
  }
  for (std::size_t j = 0; j < ts.size(); ++j) {
    if (txMatched[j]) continue;
    ReconcileItem r = item(missingBankId(ts[j]->id), kMissingBank);
    r.txId = ts[j]->id;
    missingBank.push_back(std::move(r));
  }
  diffs.insert(diffs.end(), missingApp.begin(), missingApp.end());
  diffs.insert(diffs.end(), missingBank.begin(), missingBank.end());
  return diffs;
}

}  // namespace fendix::test
