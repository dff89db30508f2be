/*
 * Converts the ledger to and from its JSON export. Both writing forms end in the one that takes a
 * callback, which lays out the outer object by hand and streams the records through the list
 * writer. Reading tries the direct reader first and falls back to building the whole document. The
 * two routes must agree on defaults and errors, so a change to one belongs in the other too.
 */
#include "core/ledger_snapshot.h"

#include <stdexcept>

#include "core/json_snapshot_reader.h"

namespace fendix {

BudgetConfig BudgetConfig::defaults() {
  json::Object cibles{{std::string(kBesoin), 35}, {std::string(kEnvie), 20},
                      {std::string(kDeveloppement), 10}, {std::string(kEpargne), 35}};
  return BudgetConfig{json::Value(json::Object{{"cibles", json::Value(std::move(cibles))}})};
}

double BudgetConfig::target(std::string_view panier) const {
  const json::Value* cibles = value.find("cibles");
  if (!cibles) return 0;
  // If cibles is not an object, this lookup finds nothing and the target is 0.
  const json::Value* pct = cibles->find(panier);
  return pct && pct->isNumber() ? pct->asNumber() : 0;
}

void BudgetConfig::setCibles(json::Object cibles) { value.set("cibles", json::Value(std::move(cibles))); }

void writeSnapshot(const LedgerSnapshot& s, TextSink& sink) {
  // The callback holds the snapshot by reference, which is enough because it is used only during
  // the call below.
  auto records = [&s](TransactionListWriter& list) {
    for (const Transaction& t : s.transactions) list.add(t);
  };
  writeSnapshot(s.version, records, s.config, s.importedHashes, sink, s.recurring);
}

void writeSnapshot(double version, const std::function<void(TransactionListWriter&)>& writeRecords,
                   const BudgetConfig& config, const json::Array& importedHashes, TextSink& sink,
                   const std::vector<Schedule>& recurring) {
  sink.buffer += "{\n  \"version\": ";
  json::appendNumber(sink.buffer, version);
  sink.buffer += ",\n  \"transactions\": ";
  TransactionListWriter list(sink, 1);
  writeRecords(list);
  // The list has to be finished before the next member's text goes into the same buffer.
  list.finish();
  sink.buffer += ",\n  \"config\": ";
  // Depth 1 because the value belongs to a member of the root: its own members are indented four
  // spaces and its closing brace two.
  json::writeTo(sink.buffer, config.value, 1);
  sink.buffer += ",\n  \"importedHashes\": ";
  json::writeTo(sink.buffer, json::Value(importedHashes), 1);
  // Leaving the member out loses nothing, since reading an export without it gives an empty list.
  if (!recurring.empty()) {
    sink.buffer += ",\n  \"recurring\": ";
    json::writeTo(sink.buffer, schedulesToJson(recurring), 1);
  }
  sink.buffer += "\n}";
  sink.finish();
}

std::string serializeSnapshot(const LedgerSnapshot& s) {
  TextSink sink;
  sink.buffer.reserve(64 + s.transactions.size() * 320);
  writeSnapshot(s, sink);
  return std::move(sink.buffer);
}

std::vector<Transaction> transactionsFromJson(const json::Value& list) {
  std::vector<Transaction> out;
  // Anything but an array gives an empty result, not an error; a caller that needs the error
  // checks beforehand.
  if (!list.isArray()) return out;
  out.reserve(list.asArray().size());
  for (const json::Value& v : list.asArray()) out.push_back(transactionFromJson(v));
  return out;
}

LedgerSnapshot parseSnapshotJson(std::string_view text) {
  // An empty result means the text is read again from its start, and json::parse then raises any
  // syntax error with its line. A missing-list error leaves from the first attempt without a
  // second read.
  if (std::optional<LedgerSnapshot> direct = detail::readSnapshotDirectly(text)) return std::move(*direct);
  return detail::snapshotFromDocument(json::parse(text));
}

std::string importFailureText(std::string_view fileName, const std::exception& e) {
  std::string name = fileName.empty() ? "Fichier" : std::string(fileName);
  // The message is built from line() because what() already carries the line in its own wording.
  // Other exceptions make the cast null and keep their text.
  if (const auto* parse = dynamic_cast<const json::ParseError*>(&e); parse && parse->line() > 0)
    return name + ", ligne " + std::to_string(parse->line()) + " : JSON invalide";
  return name + " : " + e.what();
}

LedgerSnapshot detail::snapshotFromDocument(const json::Value& doc) {
  const json::Value* list = doc.find("transactions");
  // A root that is not an object has no members to find, so a bare [] fails here as well.
  if (!list || !list->isArray())
    throw std::runtime_error("Format JSON invalide : « transactions » manquant.");
  LedgerSnapshot s;
  const json::Value* version = doc.find("version");
  s.version = version && version->isNumber() ? version->asNumber() : 1;
  s.transactions = transactionsFromJson(*list);
  const json::Value* config = doc.find("config");
  // A missing or null config takes the defaults, while an empty object is kept and gives 0 for
  // each target.
  s.config = config && !config->isNull() ? BudgetConfig{*config} : BudgetConfig::defaults();
  const json::Value* hashes = doc.find("importedHashes");
  if (hashes && hashes->isArray()) s.importedHashes = hashes->asArray();
  if (const json::Value* recurring = doc.find("recurring")) s.recurring = schedulesFromJson(*recurring);
  return s;
}

}  // namespace fendix
