#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/entry_views.h"

namespace fendix {
namespace {

TEST(QuickEntryChoices, OffersTheSixBasketsWithColoursAndStartsOnEnvie) {
  json::Value v = quickEntryChoices("2024-03-27");
  const json::Array& list = v.find("baskets")->asArray();
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(*list[0].find("name"), json::Value("Revenus"));
  EXPECT_EQ(*list[0].find("color"), json::Value("--color-positive"));
  EXPECT_EQ(*list[5].find("name"), json::Value("Hors budget"));
  EXPECT_EQ(*list[5].find("color"), json::Value("--color-faint"));
  EXPECT_EQ(list[2].find("subCategories")->asArray().front(), json::Value("Restaurant divers"));
  EXPECT_EQ(*v.find("basket"), json::Value("Envie"));
  EXPECT_EQ(*v.find("subCategory"), json::Value("Restaurant divers"));
  EXPECT_EQ(*v.find("cycle"), json::Value("2024 avril"));
}

// The recorded movement: sign from the direction, cycle from the date, "Autre" for an
// empty sub-category, the rest as typed.
TEST(QuickEntryTransaction, BuildsTheMovementFromTheForm) {
  struct Case {
    QuickEntry entry;
    double montant;
    std::string cycle;
    std::string sousCategorie;
  };
  const Case cases[] = {
      {{"2024-03-26", "Courses", 12.5, false, "Besoin", "Alimentation"}, -12.5, "2024 mars", "Alimentation"},
      {{"2024-03-27", "Salaire", 12.5, true, "Revenus", ""}, 12.5, "2024 avril", "Autre"},
      {{"2024-03-27", "Remboursement", 30, false, "Revenus", "Ma catégorie"}, -30, "2024 avril", "Ma catégorie"},
      {{"", "Sans date", 1, false, "Envie", "Sortie"}, -1, "", "Sortie"},
  };
  for (const Case& c : cases) {
    Transaction t = quickEntryTransaction(c.entry);
    EXPECT_EQ(t.montant, c.montant) << c.entry.description;
    EXPECT_EQ(t.cycle, c.cycle) << c.entry.description;
    EXPECT_EQ(t.sousCategorie, c.sousCategorie) << c.entry.description;
    EXPECT_EQ(t.date, c.entry.date);
    EXPECT_EQ(t.panier, c.entry.panier);
    EXPECT_FALSE(t.has(Transaction::kId));
    EXPECT_FALSE(t.has(Transaction::kUpdatedAt));
  }
}

TEST(QuickEntryTransaction, RefusesWhatTheFormNeverSends) {
  EXPECT_THROW(quickEntryTransaction({"2024-03-01", "", 5, false, "Envie", ""}), std::invalid_argument);
  for (double amount : {0.0, -3.0, double(NAN), double(INFINITY)})
    EXPECT_THROW(quickEntryTransaction({"2024-03-01", "Café", amount, false, "Envie", ""}), std::invalid_argument) << amount;
}

}  // namespace
}  // namespace fendix
