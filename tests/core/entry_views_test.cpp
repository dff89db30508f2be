#include <gtest/gtest.h>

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
  for (std::size_t i = 0; i < list.size(); ++i)  // choosing "Revenus", and it alone, turns the direction to income
    EXPECT_EQ(*list[i].find("income"), json::Value(i == 0)) << i;
  EXPECT_EQ(list[2].find("subCategories")->asArray().front(), json::Value("Restaurant divers"));
  EXPECT_EQ(*v.find("basket"), json::Value("Envie"));
  EXPECT_EQ(*v.find("subCategory"), json::Value("Restaurant divers"));
  EXPECT_EQ(*v.find("cycle"), json::Value("2024 avril"));
}

// The movement's amount: the typed amount with the direction's sign, whatever the
// basket, unless the user typed a sign; a text that is no amount is refused.
TEST(QuickEntryFields, AmountReadFromTheTextSignFromTheDirection) {
  struct Case {
    const char* typed;
    bool income;
    const char* panier;
    double montant;
  };
  const Case cases[] = {{"12,50", false, "Besoin", -12.5}, {"12.5", true, "Revenus", 12.5},
                        {"30", false, "Revenus", -30},      {"1 250,5", false, "Envie", -1250.5},
                        {"+4", false, "Envie", 4},          {"-4", true, "Revenus", -4}};
  for (const Case& c : cases) {
    NewTransaction f = quickEntryFields({"2024-03-27", "Courses", c.typed, c.income, c.panier, " Sortie "});
    EXPECT_EQ(f.montant, c.montant) << c.typed << c.income;
    EXPECT_EQ(f.panier, c.panier);
    EXPECT_EQ(f.sousCategorie, " Sortie ");  // newMovement trims
  }
  for (const char* bad : {"12,505", "1,250", "douze", ""}) {
    EXPECT_THROW(quickEntryFields({"2024-03-27", "Courses", bad, false, "Envie", ""}), std::invalid_argument) << bad;
    EXPECT_EQ(quickEntryAmountProblem(bad), "Montant invalide") << bad;
  }
  EXPECT_EQ(quickEntryAmountProblem("0,00"), "Montant invalide");  // nothing to record
  EXPECT_EQ(quickEntryAmountProblem(" 12,5 "), "");
}

}  // namespace
}  // namespace fendix
