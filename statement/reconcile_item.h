#pragma once
// Findings of a statement check: a disagreement between the bank and the ledger.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "statement/statement_line.h"

namespace fendix {

inline constexpr std::string_view kMissingApp = "missing-app";    // in the statement only
inline constexpr std::string_view kMissingBank = "missing-bank";  // in the ledger only
inline constexpr std::string_view kAmountDiff = "amount-diff";    // matched, amounts differ

struct ReconcileItem {
  std::string id;    // from what the finding is about, so the same finding keeps its id
  std::string type;  // kMissingApp, kMissingBank or kAmountDiff
  std::optional<StatementLine> statement;  // missing-app and amount-diff
  std::optional<std::string> txId;          // missing-bank and amount-diff
  std::string updatedAt;
  std::optional<std::string> resolvedAt;  // absent or empty: pending
  // Members the app does not know, written back after the known ones.
  json::Object unknown;

  bool pending() const { return !resolvedAt || resolvedAt->empty(); }
  friend bool operator==(const ReconcileItem&, const ReconcileItem&) = default;
};

// "s:<hash>", "b:<txId>" and "m:<hash>:<txId>".
std::string missingAppId(std::string_view hash);
std::string missingBankId(std::string_view txId);
std::string amountDiffId(std::string_view hash, std::string_view txId);

// One finding per id, in first-met order; a later copy wins only with a strictly later
// updatedAt, and a resolvedAt from either copy is kept.
std::vector<ReconcileItem> mergeReconcileItems(const std::vector<ReconcileItem>& first,
                                               const std::vector<ReconcileItem>& second);
std::vector<ReconcileItem> pendingItems(const std::vector<ReconcileItem>& items);
std::vector<ReconcileItem> markResolved(std::vector<ReconcileItem> items, std::string_view id, std::string_view now);

json::Value reconcileItemToJson(const ReconcileItem& item);
ReconcileItem reconcileItemFromJson(const json::Value& v);
json::Value reconcileItemsToJson(const std::vector<ReconcileItem>& items);
// Elements that are no object are skipped.
std::vector<ReconcileItem> reconcileItemsFromJson(const json::Value& list);

}  // namespace fendix
