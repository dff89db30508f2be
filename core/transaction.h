#pragma once
// The ledger's records and fixed vocabulary: movements, baskets, sub-categories.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/text_sink.h"

namespace fendix {

// One money movement. Members are read typed; a member that is missing or not of its
// type reads as absent (empty text, montant 0) and is written back exactly as it came,
// like any member the app does not know.
struct Transaction {
  enum Field : std::uint16_t {
    kId = 1 << 0,
    kDate = 1 << 1,
    kCycle = 1 << 2,
    kDescription = 1 << 3,
    kMontant = 1 << 4,
    kPanier = 1 << 5,
    kSousCategorie = 1 << 6,
    kUpdatedAt = 1 << 7,
    kDeletedAt = 1 << 8,
    kReconciled = 1 << 9,
  };

  std::string id;
  std::string date;
  std::string cycle;
  std::string description;
  double montant = 0;
  std::string panier;
  std::string sousCategorie;
  std::string updatedAt;
  std::string deletedAt;
  bool reconciled = false;

  // Which of the members above the record holds, with their proper type.
  std::uint16_t present = 0;

  // How the record came from outside, when that cannot be rebuilt from the typed members
  // alone: member order, unknown members, wrong-typed values, or not an object at all.
  struct Original {
    // Each member as it came: the raw value for unknown or wrong-typed members,
    // null for a known member whose typed value lives in the struct.
    std::vector<std::pair<std::string, std::unique_ptr<json::Value>>> members;
    // Set when the element was no JSON object; it is kept and written back as is.
    std::unique_ptr<json::Value> notAnObject;
  };
  std::shared_ptr<const Original> original;

  bool has(Field f) const { return (present & f) != 0; }
  void mark(Field f) { present |= f; }

  // A record the views show: a JSON object without a tombstone.
  bool isVisible() const { return !has(kDeletedAt) && !isForeign(); }
  // An element of the list that is no object (kept, never shown).
  bool isForeign() const { return original && original->notAnObject; }

  void setId(std::string v) { id = std::move(v); mark(kId); }
  void setDate(std::string v) { date = std::move(v); mark(kDate); }
  void setCycle(std::string v) { cycle = std::move(v); mark(kCycle); }
  void setDescription(std::string v) { description = std::move(v); mark(kDescription); }
  void setMontant(double v) { montant = v; mark(kMontant); }
  void setPanier(std::string v) { panier = std::move(v); mark(kPanier); }
  void setSousCategorie(std::string v) { sousCategorie = std::move(v); mark(kSousCategorie); }
  void setUpdatedAt(std::string v) { updatedAt = std::move(v); mark(kUpdatedAt); }
  void setDeletedAt(std::string v) { deletedAt = std::move(v); mark(kDeletedAt); }
  void setReconciled(bool v) { reconciled = v; mark(kReconciled); }
};

// Reads one element of a transaction list; never fails.
Transaction transactionFromJson(const json::Value& v);
// The record as a document (for generic handling; writing uses appendTransaction).
json::Value transactionToJson(const Transaction& t);
// Writes the record at `depth` in the two-space layout, members in record order.
void appendTransaction(std::string& out, const Transaction& t, int depth);
// A list of records as a JSON array at `depth`.
void appendTransactionList(std::string& out, const std::vector<Transaction>& list, int depth);
void appendTransactionList(TextSink& out, const std::vector<Transaction>& list, int depth);
// The same for records picked from elsewhere (the records of one vault cycle file).
void appendTransactionList(TextSink& out, std::span<const Transaction* const> list, int depth);
// appendTransactionList fed one record at a time, for lists that are never whole in memory.
class TransactionListWriter {
 public:
  TransactionListWriter(TextSink& sink, int depth) : sink_(sink), depth_(depth) {}
  void add(const Transaction& t);
  // Closes the list: "[]" when nothing was added.
  void finish();

 private:
  TextSink& sink_;
  int depth_;
  bool any_ = false;
};

// Reads a JSON text holding a list of movements, giving what
// transactionsFromJson(json::parse(text)) gives (an empty list when the text is valid
// JSON but no list), without building the document on the way. Throws json::ParseError.
std::vector<Transaction> parseTransactionList(std::string_view text);
// The same, appended to `out` (left as it was when the text is not valid JSON).
void appendTransactionsOf(std::string_view text, std::vector<Transaction>& out);
// Appends what parseTransactionList("[" + elements + "]") gives and returns true, when that
// text is valid JSON holding at least one element; otherwise returns false, `out` as it was.
// Texts that are each one element (rows of the device copy) are read one by one this way
// into the list they make together.
bool appendTransactionsOfElements(std::string_view elements, std::vector<Transaction>& out);

// The visible records (no tombstone), in list order.
std::vector<Transaction> visibleTransactions(const std::vector<Transaction>& all);
// The same into `into`, whose records are overwritten in place: their texts keep their
// memory, so refreshing a large list after a small change touches no fresh memory.
void refillVisibleTransactions(const std::vector<Transaction>& all, std::vector<Transaction>& into);

// The records of `list` that carry `id`. One movement can stand in several records (a
// file imported twice): what is done to a movement is done to each of them.
std::vector<Transaction*> recordsWithId(std::vector<Transaction>& list, std::string_view id);
// Makes `t` a tombstone: deleted and changed at `now`.
void markDeleted(Transaction& t, const std::string& now);

// Baskets, in the order quick entry offers them.
inline constexpr std::string_view kRevenus = "Revenus";
inline constexpr std::string_view kBesoin = "Besoin";
inline constexpr std::string_view kEnvie = "Envie";
inline constexpr std::string_view kDeveloppement = "Développement";
inline constexpr std::string_view kEpargne = "Épargne";
inline constexpr std::string_view kHorsBudget = "Hors budget";
inline constexpr std::string_view kImpots = "Impôts";
inline constexpr std::string_view kNonCategorise = "Non catégorisé";
inline constexpr std::string_view kUtilisationEpargne = "Utilisation épargne";
inline constexpr std::string_view kAutre = "Autre";

const std::vector<std::string_view>& baskets();
// "Besoin", "Envie", "Développement", "Épargne": the baskets with a target.
const std::vector<std::string_view>& budgetBaskets();
// The colour token of a basket name; any unknown name is faint.
std::string_view basketColor(std::string_view panier);
// The sub-category suggestions of a basket, first one preselected; empty when none.
const std::vector<std::string_view>& subCategories(std::string_view panier);

}  // namespace fendix
