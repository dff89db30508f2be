#pragma once
// Checking a bank statement against the ledger over a date range.

#include <string_view>
#include <vector>

#include "core/cycles.h"
#include "core/transaction.h"
#include "statement/collation.h"
#include "statement/reconcile_item.h"
#include "statement/statement_line.h"

namespace fendix {

// The findings of one check. Lines and visible transactions whose date lies in the
// range are put in order (date, amount, then the line's key or the transaction's id,
// texts compared in `collation`'s order) and matched in two greedy passes (see
// reconcile_match.h). A pair matched on a near amount gives an "amount-diff"; a line
// left gives a "missing-app", a transaction left a "missing-bank"; the result lists
// them in that order of kinds, each kind in check order, all stamped `now`.
std::vector<ReconcileItem> reconcileStatement(const std::vector<StatementLine>& lines,
                                              const std::vector<Transaction>& transactions, const DateRange& range,
                                              std::string_view now, const Collation& collation);
// The same, in the order of the device's language.
std::vector<ReconcileItem> reconcileStatement(const std::vector<StatementLine>& lines,
                                              const std::vector<Transaction>& transactions, const DateRange& range,
                                              std::string_view now);

}  // namespace fendix
