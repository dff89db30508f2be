/*
 * Converts movement records between JSON and the typed struct, writes lists of them, and holds the
 * basket vocabulary. Reading fills the typed members and their presence bits, and keeps an
 * Original when the record strays from the known names, types or order. Both ways of writing a
 * record go through forEachMember, so they agree on member order and on typed versus raw values.
 * Lists run through TransactionListWriter, which leaves the sink's last flush to the caller.
 */
#include "core/transaction.h"

#include "core/transaction_fields.h"

namespace fendix {
namespace {

using detail::FieldKind;
using detail::KnownMember;
using detail::kKnown;
using detail::knownMember;
using detail::textSlot;

// Takes a well-typed value into the struct; false when the type is wrong.
bool take(Transaction& t, const KnownMember& k, const json::Value& v) {
  switch (k.kind) {
    case FieldKind::Text:
      if (!v.isString()) return false;
      *textSlot(t, k.field) = v.asString();
      break;
    case FieldKind::Number:
      if (!v.isNumber()) return false;
      t.montant = v.asNumber();
      break;
    case FieldKind::Boolean:
      if (!v.isBool()) return false;
      t.reconciled = v.asBool();
      break;
  }
  // The bit is set only once the value is stored, so a wrong type leaves the member absent:
  // "montant": "12" keeps montant at 0 without kMontant.
  t.mark(k.field);
  return true;
}

void appendTyped(std::string& out, const Transaction& t, const KnownMember& k) {
  switch (k.kind) {
    case FieldKind::Text: json::appendQuoted(out, *textSlot(t, k.field)); break;
    case FieldKind::Number: json::appendNumber(out, t.montant); break;
    case FieldKind::Boolean: out += t.reconciled ? "true" : "false"; break;
  }
}

json::Value typedValue(const Transaction& t, const KnownMember& k) {
  switch (k.kind) {
    case FieldKind::Text: return json::Value(*textSlot(t, k.field));
    case FieldKind::Number: return json::Value(t.montant);
    case FieldKind::Boolean: return json::Value(t.reconciled);
  }
  return {};
}

// Calls emit(name, typed member or nullptr, raw value or nullptr) for each member
// in the order the record is written.
template <typename Emit>
void forEachMember(const Transaction& t, Emit&& emit) {
  // Bits of the known members already emitted, so that the last loop adds only the others. A
  // record read as date, id and then deleted comes out as date, id, updatedAt, deletedAt.
  std::uint16_t written = 0;
  if (t.original) {
    for (const auto& [name, raw] : t.original->members) {
      const KnownMember* k = knownMember(name);
      // The bit is tested at writing time: a member that came wrong-typed and has since been set
      // is written typed, in its old place, and its raw value is passed over.
      if (k && t.has(k->field)) {
        emit(std::string_view(name), k, nullptr);
        written |= k->field;
      } else if (raw) {
        emit(std::string_view(name), nullptr, raw.get());
      }
    }
  }
  // Members set since the record came, or all of them for a record made here.
  for (const KnownMember& k : kKnown)
    if (t.has(k.field) && !(written & k.field)) emit(k.name, &k, nullptr);
}

}  // namespace

Transaction transactionFromJson(const json::Value& v) {
  Transaction t;
  if (!v.isObject()) {
    // Built mutable, then held through a pointer to const: copies of the record share this one
    // Original, so it must not change afterwards.
    auto original = std::make_shared<Transaction::Original>();
    original->notAnObject = std::make_unique<json::Value>(v);
    t.original = std::move(original);
    return t;
  }
  // The common record (known members only, in record order, right types) keeps no copy.
  bool canonical = true;
  // Position in kKnown that the members may not fall behind. Gaps are fine: id then montant moves
  // it from 0 to 4. With date then id it stands at 1, the search for id runs to the end, and the
  // record is not canonical.
  std::size_t next = 0;
  for (const auto& [name, value] : v.asObject()) {
    const KnownMember* k = knownMember(name);
    if (!k || !take(t, *k, value)) {
      // Reading goes on, since the members that follow still have to reach their typed slots.
      canonical = false;
      continue;
    }
    while (next < kKnown.size() && kKnown[next].name != name) ++next;
    if (next == kKnown.size()) canonical = false;
  }
  if (canonical) return t;

  auto original = std::make_shared<Transaction::Original>();
  for (const auto& [name, value] : v.asObject()) {
    const KnownMember* k = knownMember(name);
    // Needs the presence bits of the finished first pass. A null raw value sends the writer to the
    // struct, so later changes made through the setters are written.
    bool typed = k && t.has(k->field);
    original->members.emplace_back(name, typed ? nullptr : std::make_unique<json::Value>(value));
  }
  t.original = std::move(original);
  return t;
}

json::Value transactionToJson(const Transaction& t) {
  // Tested first: a foreign element has no member list, and the loop below would turn it into an
  // object.
  if (t.isForeign()) return *t.original->notAnObject;
  json::Object o;
  forEachMember(t, [&](std::string_view name, const KnownMember* k, const json::Value* raw) {
    o.emplace_back(std::string(name), k ? typedValue(t, *k) : *raw);
  });
  return json::Value(std::move(o));
}

void appendTransaction(std::string& out, const Transaction& t, int depth) {
  if (t.isForeign()) {
    json::writeTo(out, *t.original->notAnObject, depth);
    return;
  }
  // Most records are written at the same depth: keep the line openings of their
  // known members ready ("{\n    \"id\": ", ",\n    \"date\": ", ...).
  thread_local int preparedDepth = -1;
  // Two openings per known member: i * 2 follows another member, i * 2 + 1 starts the object. For
  // date, at index 1 of kKnown, these are 2 and 3.
  thread_local std::array<std::string, kKnown.size() * 2> openings;
  // The openings hold the indentation, so a new depth rebuilds them all; calls that alternate
  // between depths rebuild them each time.
  if (preparedDepth != depth) {
    for (std::size_t i = 0; i < kKnown.size(); ++i) {
      for (int firstMember = 0; firstMember < 2; ++firstMember) {
        std::string& o = openings[i * 2 + static_cast<std::size_t>(firstMember)];
        o = firstMember ? "{\n" : ",\n";
        json::appendIndent(o, depth + 1);
        json::appendQuoted(o, kKnown[i].name);
        o += ": ";
      }
    }
    preparedDepth = depth;
  }
  bool first = true;
  forEachMember(t, [&](std::string_view name, const KnownMember* k, const json::Value* raw) {
    if (k) {
      // The subtraction needs k to point into kKnown itself, as knownMember and the by-reference
      // loop of forEachMember ensure; the address of a copied KnownMember would give a meaningless
      // index.
      out += openings[static_cast<std::size_t>(k - kKnown.data()) * 2 + (first ? 1 : 0)];
      first = false;
      appendTyped(out, t, *k);
      return;
    }
    out += first ? "{\n" : ",\n";
    first = false;
    json::appendIndent(out, depth + 1);
    json::appendQuoted(out, name);
    out += ": ";
    if (k)
      appendTyped(out, t, *k);
    else
      json::writeTo(out, *raw, depth + 1);
  });
  // No member was emitted, so no brace has been opened yet.
  if (first) {
    out += "{}";
    return;
  }
  out += '\n';
  json::appendIndent(out, depth);
  out += '}';
}

namespace {

// `record` maps a list item to a reference to its record, which lets both kinds of list share this
// loop without copying records.
template <typename List, typename Get>
void appendListOf(TextSink& sink, const List& list, Get record, int depth) {
  TransactionListWriter writer(sink, depth);
  for (const auto& item : list) writer.add(record(item));
  writer.finish();
}

const Transaction& itself(const Transaction& t) { return t; }
// Dereferenced without a test, so the span must hold no null pointer.
const Transaction& pointee(const Transaction* t) { return *t; }

}  // namespace

void TransactionListWriter::add(const Transaction& t) {
  std::string& out = sink_.buffer;
  // The buffer cannot tell whether the list has begun, since a flush empties it; any_ remembers
  // that across flushes.
  out += any_ ? ",\n" : "[\n";
  any_ = true;
  json::appendIndent(out, depth_ + 1);
  appendTransaction(out, t, depth_ + 1);
  sink_.mayFlush();
}

// Call once, after the last add. The closing bracket stays in the sink's buffer: with a flush
// target, the caller must still call the sink's own finish.
void TransactionListWriter::finish() {
  std::string& out = sink_.buffer;
  if (!any_) {
    out += "[]";
    return;
  }
  out += '\n';
  json::appendIndent(out, depth_);
  out += ']';
}

void appendTransactionList(TextSink& sink, const std::vector<Transaction>& list, int depth) {
  appendListOf(sink, list, itself, depth);
}

void appendTransactionList(TextSink& sink, std::span<const Transaction* const> list, int depth) {
  appendListOf(sink, list, pointee, depth);
}

void appendTransactionList(std::string& out, const std::vector<Transaction>& list, int depth) {
  TextSink sink;
  // This sink has no flush target, so the list is appended after the text `out` already held and
  // all of it moves back at the end.
  sink.buffer = std::move(out);
  appendTransactionList(sink, list, depth);
  out = std::move(sink.buffer);
}

std::vector<Transaction> visibleTransactions(const std::vector<Transaction>& all) {
  std::vector<Transaction> out;
  out.reserve(all.size());
  for (const Transaction& t : all)
    if (t.isVisible()) out.push_back(t);
  return out;
}

void refillVisibleTransactions(const std::vector<Transaction>& all, std::vector<Transaction>& into) {
  std::size_t n = 0;
  for (const Transaction& t : all) {
    if (!t.isVisible()) continue;
    if (n < into.size())
      into[n] = t;
    else
      into.push_back(t);
    ++n;
  }
  // Drops the leftovers of a longer earlier list: with 5 records in `into` and 3 visible, three
  // are overwritten and two removed.
  into.resize(n);
}

// The pointers go into `list` and last only until it reallocates or its elements move. Tombstones
// are found too, while a record without an id never matches, even for an empty `id`.
std::vector<Transaction*> recordsWithId(std::vector<Transaction>& list, std::string_view id) {
  std::vector<Transaction*> found;
  for (Transaction& t : list)
    if (t.has(Transaction::kId) && t.id == id) found.push_back(&t);
  return found;
}

// The presence of deletedAt is what hides the record, whatever its text. The other members stay,
// so its id can still be found.
void markDeleted(Transaction& t, const std::string& now) {
  t.setUpdatedAt(now);
  t.setDeletedAt(now);
}

const std::vector<std::string_view>& baskets() {
  static const std::vector<std::string_view> list{kRevenus, kBesoin, kEnvie, kDeveloppement, kEpargne, kHorsBudget};
  return list;
}

const std::vector<std::string_view>& budgetBaskets() {
  static const std::vector<std::string_view> list{kBesoin, kEnvie, kDeveloppement, kEpargne};
  return list;
}

// Names are compared byte for byte, accents included. "Hors budget" has no colour of its own and
// is faint, while "Impôts" has one without being in baskets().
std::string_view basketColor(std::string_view panier) {
  if (panier == kRevenus) return "--color-positive";
  if (panier == kBesoin) return "--color-cat-besoin";
  if (panier == kEnvie) return "--color-cat-envie";
  if (panier == kDeveloppement) return "--color-cat-dev";
  if (panier == kEpargne) return "--color-cat-epargne";
  if (panier == kImpots) return "--color-negative";
  return "--color-faint";
}

// The lists are built on the first call and live until the program ends, so the references stay
// valid. A sub-category does not identify its basket: "IT" and "Cadeau" each stand in two lists.
const std::vector<std::string_view>& subCategories(std::string_view panier) {
  static const std::vector<std::string_view> revenus{"Salaire", "Remboursement", "Vente", "Cadeau"};
  static const std::vector<std::string_view> besoin{"Logement",  "Alimentation", "Transport",
                                                    "Voiture",   "Santé",        "Assurance",
                                                    "Abonnement", "Frais bancaires", "Sport"};
  static const std::vector<std::string_view> envie{"Restaurant divers", "Shopping", "Voyage", "Sortie",
                                                   "Loisir",            "Soin",     "IT",     "Cadeau"};
  static const std::vector<std::string_view> dev{"Formation", "Coaching", "IT"};
  static const std::vector<std::string_view> epargne{"Investissement", "Épargne de sécurité",
                                                     "Remboursement crédit"};
  static const std::vector<std::string_view> hors{"Transfert", "Utilisation épargne", "LMNP", "Impôts"};
  static const std::vector<std::string_view> none;
  if (panier == kRevenus) return revenus;
  if (panier == kBesoin) return besoin;
  if (panier == kEnvie) return envie;
  if (panier == kDeveloppement) return dev;
  if (panier == kEpargne) return epargne;
  if (panier == kHorsBudget) return hors;
  return none;
}

}  // namespace fendix
