#pragma once
// Guessing a basket and sub-category for a bank label from how the user filed
// earlier movements with the same or a similar description.

#include <string>
#include <string_view>
#include <vector>

#include "core/transaction.h"

namespace fendix {

struct HistoryEntry {
  std::string panier;
  std::string sousCategorie;
  int count = 0;
};

// Keys in the order first met, each with its entries in the order first met.
struct HistoryIndex {
  std::vector<std::pair<std::string, std::vector<HistoryEntry>>> keys;
};

struct Category {
  std::string panier;
  std::string sousCategorie;
  friend bool operator==(const Category&, const Category&) = default;
};

// Lower case, accents removed, every run of characters other than a–z made one space, trimmed.
std::string normalizeDescription(std::string_view text);

HistoryIndex buildHistoryIndex(const std::vector<Transaction>& visible);

// Exact key first, else the similar key (4+ characters, containment either way) with
// the largest total; else "Non catégorisé" with an empty sub-category.
Category categorize(std::string_view description, const HistoryIndex& index);

}  // namespace fendix
