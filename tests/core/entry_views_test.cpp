#include <gtest/gtest.h>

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
  for (std::size_t i = 0; i < list.size(); ++i)  // choosing "Revenus", and it alone, turns the direction to income
    EXPECT_EQ(*list[i].find("income"), json::Value(i == 0)) << i;
  EXPECT_EQ(list[2].find("subCategories")->asArray().front(), json::Value("Restaurant divers"));
  EXPECT_EQ(*v.find("basket"), json::Value("Envie"));
  EXPECT_EQ(*v.find("subCategory"), json::Value("Restaurant divers"));
  EXPECT_EQ(*v.find("cycle"), json::Value("2024 avril"));
}

// The movement's amount: the typed amount's absolute value with the direction's sign,
// whatever the basket.
TEST(QuickEntryFields, SignFromTheDirection) {
  struct Case {
    double typed;
    bool income;
    const char* panier;
    double montant;
  };
  const Case cases[] = {{12.5, false, "Besoin", -12.5}, {12.5, true, "Revenus", 12.5}, {30, false, "Revenus", -30}};
  for (const Case& c : cases) {
    NewTransaction f = quickEntryFields({"2024-03-27", "Courses", c.typed, c.income, c.panier, " Sortie "});
    EXPECT_EQ(f.montant, c.montant) << c.typed << c.income;
    EXPECT_EQ(f.panier, c.panier);
    EXPECT_EQ(f.sousCategorie, " Sortie ");  // newMovement trims
  }
}

}  // namespace
}  // namespace fendix
