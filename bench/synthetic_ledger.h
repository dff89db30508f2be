#pragma once
// The movements the benchmarks work on: about 100 per cycle over as many cycles as
// needed, with accents in every description and one tombstone in fifty.

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/cycles.h"
#include "core/new_id.h"
#include "core/transaction.h"

namespace fendix::bench {

inline std::vector<Transaction> syntheticTransactions(std::size_t n) {
  static const char* paniers[] = {"Revenus", "Besoin", "Envie", "Développement", "Épargne", "Hors budget"};
  std::mt19937 rng(7);
  std::vector<Transaction> list;
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Transaction t;
    int month = static_cast<int>(i / 100);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2000 + month / 12 % 9000, month % 12 + 1,
                  static_cast<int>(rng() % 28) + 1);
    t.setId(newId());
    t.setDate(date);
    t.setCycle(cycleLabel(date));
    t.setDescription("Paiement CB MAGASIN " + std::to_string(rng() % 500) + " « été »; test");
    t.setMontant(static_cast<double>(static_cast<int>(rng() % 200000) - 150000) / 100);
    t.setPanier(paniers[rng() % 6]);
    t.setSousCategorie("Alimentation");
    t.setUpdatedAt("2024-03-10T10:00:00.000Z");
    if (rng() % 50 == 0) t.setDeletedAt("2024-03-11T10:00:00.000Z");
    list.push_back(std::move(t));
  }
  return list;
}

}  // namespace fendix::bench
