/*
 * Builds a Transaction from a struct whose fields all have defaults, so a test names just the
 * values it cares about.
 */
#pragma once
// Short ways to write movements in tests.

#include <string>

#include "core/cycles.h"
#include "core/transaction.h"

namespace fendix::test {

struct Tx {
  std::string id = "id";
  std::string date = "2024-03-10";
  double montant = 0;
  std::string panier = "Besoin";
  std::string sousCategorie = "";
  std::string description = "Mouvement";
  std::string cycle = "";  // from the date when empty
  std::string updatedAt = "2024-03-10T10:00:00.000Z";
};

inline Transaction make(const Tx& x) {
  Transaction t;
  t.setId(x.id);
  t.setDate(x.date);
  // A cycle given explicitly is kept even when it disagrees with the date.
  t.setCycle(x.cycle.empty() ? cycleLabel(x.date) : x.cycle);
  t.setDescription(x.description);
  t.setMontant(x.montant);
  t.setPanier(x.panier);
  t.setSousCategorie(x.sousCategorie);
  t.setUpdatedAt(x.updatedAt);
  return t;
}

}  // namespace fendix::test
