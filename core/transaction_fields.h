/*
 * Ties each JSON member name to its presence bit and value kind in one table, kKnown, whose order
 * is also the writing order. Names lead to a row through knownMember, and a text row's bit leads
 * to its string through textSlot.
 */
#pragma once
// The known members of a movement record, shared by the record's reader and writer.

#include <array>
#include <string>
#include <string_view>

#include "core/transaction.h"

namespace fendix::detail {

// Number and Boolean have no slot lookup: the reader and writer go straight to montant and
// reconciled, so a second member of either kind needs a choice by field there.
enum class FieldKind { Text, Number, Boolean };

struct KnownMember {
  std::string_view name;
  Transaction::Field field;
  FieldKind kind;
};

// Record order for movements the app creates.
inline constexpr std::array<KnownMember, 10> kKnown{{
    {"id", Transaction::kId, FieldKind::Text},
    {"date", Transaction::kDate, FieldKind::Text},
    {"cycle", Transaction::kCycle, FieldKind::Text},
    {"description", Transaction::kDescription, FieldKind::Text},
    {"montant", Transaction::kMontant, FieldKind::Number},
    {"panier", Transaction::kPanier, FieldKind::Text},
    {"sousCategorie", Transaction::kSousCategorie, FieldKind::Text},
    {"updatedAt", Transaction::kUpdatedAt, FieldKind::Text},
    {"deletedAt", Transaction::kDeletedAt, FieldKind::Text},
    {"reconciled", Transaction::kReconciled, FieldKind::Boolean},
}};

// Returns a pointer into kKnown, from which the writer computes the row's index, or null for an
// unknown name.
inline const KnownMember* knownMember(std::string_view name) {
  for (const KnownMember& k : kKnown)
    if (k.name == name) return &k;
  return nullptr;
}

// Null for montant and reconciled. Callers dereference the result untested, so ask only for Text
// fields; a new one needs its case here.
inline std::string* textSlot(Transaction& t, Transaction::Field f) {
  switch (f) {
    case Transaction::kId: return &t.id;
    case Transaction::kDate: return &t.date;
    case Transaction::kCycle: return &t.cycle;
    case Transaction::kDescription: return &t.description;
    case Transaction::kPanier: return &t.panier;
    case Transaction::kSousCategorie: return &t.sousCategorie;
    case Transaction::kUpdatedAt: return &t.updatedAt;
    case Transaction::kDeletedAt: return &t.deletedAt;
    default: return nullptr;
  }
}

// The cast only reuses the switch above: an address is taken, nothing is written, and the result
// is const again.
inline const std::string* textSlot(const Transaction& t, Transaction::Field f) {
  return textSlot(const_cast<Transaction&>(t), f);
}

}  // namespace fendix::detail
