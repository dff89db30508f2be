/*
 * Checks that newMovement either completes the entered fields into a movement or throws
 * std::invalid_argument with a French message. The first test covers trimming, the cycle taken
 * from the date and the default subcategory; the second gives one refused field per case and
 * compares the exact message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/new_movement.h"

namespace fendix {
namespace {

// Quick entry, fendix-cli add and the controller's add all make their movement here.
TEST(NewMovement, CompletesTheFields) {
  struct Case {
    NewTransaction fields;
    const char* cycle;
    const char* description;
    const char* sousCategorie;
  };
  // 26 March stays in March's cycle and 27 March opens April's. A no-break space counts as blank,
  // so that subcategory becomes Autre.
  const Case cases[] = {
      {{"2024-03-26", " Courses\t", -12.5, "Besoin", "Alimentation"}, "2024 mars", "Courses", "Alimentation"},
      {{"2024-03-27", "Salaire", 2000, "Revenus", "\u00a0 "}, "2024 avril", "Salaire", "Autre"},
      {{"2024-03-27", "Cadeau", -30, " Envie ", " Ma catégorie "}, "2024 avril", "Cadeau", "Ma catégorie"},
      {{"", "Sans date", -1, "Envie", "Sortie"}, "", "Sans date", "Sortie"},  // the form's cleared date field
  };
  for (const Case& c : cases) {
    Transaction t = newMovement(c.fields);
    EXPECT_EQ(t.date, c.fields.date);
    EXPECT_EQ(t.cycle, c.cycle) << c.description;
    EXPECT_EQ(t.description, c.description);
    EXPECT_EQ(t.montant, c.fields.montant);
    // Checked against the trimmed names, because one case enters the name with spaces around it.
    EXPECT_TRUE(t.panier == "Besoin" || t.panier == "Revenus" || t.panier == "Envie") << t.panier;
    EXPECT_EQ(t.sousCategorie, c.sousCategorie);
    // Neither an id nor an update time is set at this stage.
    EXPECT_FALSE(t.has(Transaction::kId));
    EXPECT_FALSE(t.has(Transaction::kUpdatedAt));
  }
}

TEST(NewMovement, RefusesFieldsThatMakeNoMovement) {
  // An empty date passes above, but an impossible month is refused. Negative zero equals zero and
  // is refused with it, the ideographic space counts as blank, and panier names are
  // case-sensitive.
  const std::pair<NewTransaction, const char*> cases[] = {
      {{"2024-13-01", "x", -1, "Besoin", ""}, "Date invalide : 2024-13-01 (AAAA-MM-JJ attendu)."},
      {{"2024-03-01", " \u3000", -1, "Besoin", ""}, "La description est vide."},
      {{"2024-03-01", "x", 0, "Besoin", ""}, "Montant invalide (un nombre non nul, négatif pour une dépense)."},
      {{"2024-03-01", "x", -0.0, "Besoin", ""}, "Montant invalide (un nombre non nul, négatif pour une dépense)."},
      {{"2024-03-01", "x", NAN, "Besoin", ""}, "Montant invalide (un nombre non nul, négatif pour une dépense)."},
      {{"2024-03-01", "x", -INFINITY, "Besoin", ""}, "Montant invalide (un nombre non nul, négatif pour une dépense)."},
      {{"2024-03-01", "x", -1, "besoin", ""},
       "Panier inconnu : besoin (Revenus, Besoin, Envie, Développement, Épargne, Hors budget)."},
  };
  for (const auto& [fields, message] : cases) {
    try {
      newMovement(fields);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

}  // namespace
}  // namespace fendix
