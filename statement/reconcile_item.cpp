/*
 * Builds, merges, resolves and serializes the findings of statement checks. A finding's id is
 * derived from the line's hash, the transaction's id or both, so the same discrepancy gets the
 * same id in another check, and merging relies on that to recognise it. Resolving stamps a finding
 * rather than removing it. The JSON reader tolerates absent or mistyped fields, and carries
 * unfamiliar keys along so that writing the finding again keeps them.
 */
#include "statement/reconcile_item.h"

#include <unordered_map>

namespace fendix {
namespace {

// An absent key and a value that is not a string both read as "".
std::string textOf(const json::Value& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v && v->isString() ? v->asString() : std::string();
}

// Must name each key reconcileItemToJson writes itself: one left out here would be read into
// `unknown` as well and written twice.
bool isKnown(std::string_view k) {
  return k == "id" || k == "type" || k == "statement" || k == "txId" || k == "updatedAt" || k == "resolvedAt";
}

}  // namespace

json::Value statementLineToJson(const StatementLine& line) {
  return json::Object{{"date", line.date}, {"montant", line.montant}, {"libelle", line.libelle}, {"hash", line.hash}};
}

StatementLine statementLineFromJson(const json::Value& v) {
  StatementLine line;
  line.date = textOf(v, "date");
  const json::Value* m = v.find("montant");
  line.montant = m && m->isNumber() ? m->asNumber() : 0;
  line.libelle = textOf(v, "libelle");
  line.hash = textOf(v, "hash");
  return line;
}

namespace {

// Sums the sizes first so that the id is built with a single allocation.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  std::string id;
  id.reserve(size);
  for (std::string_view p : parts) id.append(p);
  return id;
}

}  // namespace

// The prefix keeps the three kinds apart even when a hash equals a transaction id. Hash "h1" and
// transaction "t7" give "s:h1", "b:t7" and "m:h1:t7".
std::string missingAppId(std::string_view hash) { return joined({"s:", hash}); }
std::string missingBankId(std::string_view txId) { return joined({"b:", txId}); }
std::string amountDiffId(std::string_view hash, std::string_view txId) { return joined({"m:", hash, ":", txId}); }

// Keeps one finding for each id, in order of first appearance; repeats inside a single list are
// merged too. The one with the greater updatedAt wins, compared as text, so the stamps need a
// format whose text order is time order. On a tie the one already kept stays.
std::vector<ReconcileItem> mergeReconcileItems(const std::vector<ReconcileItem>& first,
                                               const std::vector<ReconcileItem>& second) {
  std::vector<ReconcileItem> merged;
  // Positions in `merged` rather than pointers, since push_back may move the items.
  std::unordered_map<std::string, std::size_t> at;
  auto take = [&](const ReconcileItem& item) {
    auto [it, added] = at.try_emplace(item.id, merged.size());
    if (added) {
      merged.push_back(item);
      return;
    }
    ReconcileItem& kept = merged[it->second];
    bool laterResolved = item.resolvedAt && !item.resolvedAt->empty();
    // Chosen before `kept` may be overwritten, so a resolution survives a newer copy without one.
    // If the kept item is resolved and a later-stamped copy is not, the copy's content is taken
    // but the earlier resolvedAt is put back.
    std::optional<std::string> resolvedAt = laterResolved ? item.resolvedAt : kept.resolvedAt;
    if (item.updatedAt > kept.updatedAt) kept = item;
    kept.resolvedAt = std::move(resolvedAt);
  };
  for (const ReconcileItem& i : first) take(i);
  for (const ReconcileItem& i : second) take(i);
  return merged;
}

std::vector<ReconcileItem> pendingItems(const std::vector<ReconcileItem>& items) {
  std::vector<ReconcileItem> out;
  for (const ReconcileItem& i : items)
    if (i.pending()) out.push_back(i);
  return out;
}

std::vector<ReconcileItem> markResolved(std::vector<ReconcileItem> items, std::string_view id, std::string_view now) {
  for (ReconcileItem& i : items) {
    if (i.id != id) continue;
    i.resolvedAt = std::string(now);
    // The update stamp moves too, so that mergeReconcileItems prefers this copy over one stamped
    // earlier.
    i.updatedAt = std::string(now);
  }
  return items;
}

json::Value reconcileItemToJson(const ReconcileItem& item) {
  json::Object o{{"id", item.id}, {"type", item.type}};
  if (item.statement) o.emplace_back("statement", statementLineToJson(*item.statement));
  if (item.txId) o.emplace_back("txId", *item.txId);
  o.emplace_back("updatedAt", item.updatedAt);
  if (item.resolvedAt) o.emplace_back("resolvedAt", *item.resolvedAt);
  for (const json::Member& m : item.unknown) o.push_back(m);
  return json::Value(std::move(o));
}

ReconcileItem reconcileItemFromJson(const json::Value& v) {
  ReconcileItem item;
  item.id = textOf(v, "id");
  item.type = textOf(v, "type");
  if (const json::Value* s = v.find("statement"); s && s->isObject()) item.statement = statementLineFromJson(*s);
  if (const json::Value* t = v.find("txId"); t && t->isString()) item.txId = t->asString();
  item.updatedAt = textOf(v, "updatedAt");
  if (const json::Value* r = v.find("resolvedAt"); r && r->isString()) item.resolvedAt = r->asString();
  // A known key with a value of the wrong type is dropped, not stored as unknown.
  if (v.isObject())
    for (const json::Member& m : v.asObject())
      if (!isKnown(m.first)) item.unknown.push_back(m);
  return item;
}

json::Value reconcileItemsToJson(const std::vector<ReconcileItem>& items) {
  json::Array a;
  a.reserve(items.size());
  for (const ReconcileItem& i : items) a.push_back(reconcileItemToJson(i));
  return json::Value(std::move(a));
}

// Anything but an array gives an empty list, and elements that are not objects are skipped without
// failing the rest.
std::vector<ReconcileItem> reconcileItemsFromJson(const json::Value& list) {
  std::vector<ReconcileItem> out;
  if (!list.isArray()) return out;
  for (const json::Value& v : list.asArray())
    if (v.isObject()) out.push_back(reconcileItemFromJson(v));
  return out;
}

}  // namespace fendix
