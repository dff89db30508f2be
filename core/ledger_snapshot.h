#pragma once
// The ledger's configuration and its portable form.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/schedule.h"
#include "core/transaction.h"

namespace fendix {

// The ledger's configuration, kept as the document it came as so that members the
// app does not know are written back; `cibles` maps a basket to its target percent.
struct BudgetConfig {
  json::Value value;

  // The default targets: Besoin 35, Envie 20, Développement 10, Épargne 35.
  static BudgetConfig defaults();
  // The target percent of a basket; 0 when missing or not a number.
  double target(std::string_view panier) const;
  // Replaces the whole `cibles` map.
  void setCibles(json::Object cibles);
};

struct LedgerSnapshot {
  double version = 1;
  std::vector<Transaction> transactions;  // list order, tombstones included
  BudgetConfig config = BudgetConfig::defaults();
  json::Array importedHashes;  // statement-line keys, carried unchanged
  // The recurring movements (tombstones included), exported as "recurring" when there are
  // any; an export without the member imports none.
  std::vector<Schedule> recurring;
};

// The JSON export text: version, transactions, config, importedHashes, then recurring
// when there are any; two-space layout.
std::string serializeSnapshot(const LedgerSnapshot& s);
void writeSnapshot(const LedgerSnapshot& s, TextSink& out);
// writeSnapshot for a ledger whose records come a batch at a time: `writeRecords` hands
// each record, in list order, to the writer it is given.
void writeSnapshot(double version, const std::function<void(TransactionListWriter&)>& writeRecords,
                   const BudgetConfig& config, const json::Array& importedHashes, TextSink& out,
                   const std::vector<Schedule>& recurring = {});

// Reads a JSON export; throws json::ParseError on bad JSON, std::runtime_error with
// "Format JSON invalide : « transactions » manquant." when there is no transaction list.
LedgerSnapshot parseSnapshotJson(std::string_view text);
// parseSnapshotJson's failure `e` for the file `fileName`, as the screens show it: the
// line of a JSON fault ("sauvegarde.json, ligne 3 : JSON invalide"), else the message
// ("sauvegarde.json : Format JSON invalide : …").
std::string importFailureText(std::string_view fileName, const std::exception& e);

// Transactions of a JSON list (the vault's cycle files, the device cache).
std::vector<Transaction> transactionsFromJson(const json::Value& list);

}  // namespace fendix
