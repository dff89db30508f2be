/*
 * Checks how a bank label becomes a search key and how past transactions then suggest a category
 * for it. Labels and history descriptions are reduced to the same kind of key, so case, accents
 * and dates stop mattering. An equal key decides first; otherwise keys that contain one another
 * are compared. The helper builds a fresh index on each call, so no test depends on another's
 * history.
 */
#include <gtest/gtest.h>

#include "core/categorize.h"
#include "tests/support/make_transaction.h"

namespace fendix {
namespace {

using test::make;

TEST(NormalizeDescription, LowerCaseWithoutAccentsDigitsOrPunctuation) {
  // Whatever is not a letter becomes a gap, and gaps collapse to one space with none at the ends.
  // "œ" has no accent to strip and counts as a gap too, which is why "Bœuf & Cie" gives "b uf
  // cie".
  const std::pair<const char*, const char*> cases[] = {
      {"CB CARREFOUR 12/03", "cb carrefour"},
      {"Prélèvement SNCF-Voyageurs n°123", "prelevement sncf voyageurs n"},
      {"VIR SEPA Société Générale", "vir sepa societe generale"},
      {"Bœuf & Cie", "b uf cie"},
      {"12345 - 09/03", ""},
      {"  ÉCOLE\u00A0\tDU  Œil ", "ecole du il"},
      {"İstanbul", "istanbul"},  // full lower-casing gives i + combining dot, which goes
  };
  for (const auto& [text, normalized] : cases) EXPECT_EQ(normalizeDescription(text), normalized) << text;
}

Category guess(const std::vector<Transaction>& history, const char* label) {
  return categorize(label, buildHistoryIndex(history));
}

TEST(Categorize, MostFrequentEntryOfTheExactKey) {
  std::vector<Transaction> h = {
      make({.panier = "Envie", .sousCategorie = "Shopping", .description = "CARREFOUR MARKET"}),
      make({.panier = "Besoin", .sousCategorie = "Alimentation", .description = "CARREFOUR MARKET"}),
      make({.panier = "Besoin", .sousCategorie = "Alimentation", .description = "Carrefour market"}),
  };
  // The digits drop out, so all three entries share the key "carrefour market".
  // Besoin/Alimentation has two of them and beats Envie/Shopping, although that one comes first.
  EXPECT_EQ(guess(h, "Carrefour Market 0412"), (Category{"Besoin", "Alimentation"}));
}

TEST(Categorize, EqualCountsGoToTheEntryMetFirst) {
  std::vector<Transaction> h = {
      make({.panier = "Envie", .sousCategorie = "Sortie", .description = "CINEMA"}),
      make({.panier = "Besoin", .sousCategorie = "Alimentation", .description = "cinema"}),
  };
  EXPECT_EQ(guess(h, "Cinéma"), (Category{"Envie", "Sortie"}));
}

TEST(Categorize, SimilarKeysByContainmentLargestTotalThenEarliest) {
  std::vector<Transaction> h = {
      make({.panier = "Besoin", .sousCategorie = "Alimentation", .description = "CARREFOUR"}),
      make({.panier = "Besoin", .sousCategorie = "Logement", .description = "EDF"}),
      make({.panier = "Revenus", .sousCategorie = "Salaire", .description = "SALAIRE ACME"}),
      make({.panier = "Revenus", .sousCategorie = "Salaire", .description = "SALAIRE ACME"}),
      make({.panier = "Envie", .sousCategorie = "Voyage", .description = "Vacances Sable"}),
  };
  EXPECT_EQ(guess(h, "CARREFOUR CITY PARIS 12"), (Category{"Besoin", "Alimentation"}));
  EXPECT_EQ(guess(h, "EDF"), (Category{"Besoin", "Logement"}));  // exact match of a short key
  EXPECT_EQ(guess(h, "PRLV EDF CLIENTS"), (Category{"Non catégorisé", ""}));  // never by containment
  // "sa" lies inside both "salaire acme" and "vacances sable". Shortness bars a stored key such as
  // "edf" from containment, not the label being looked up.
  EXPECT_EQ(guess(h, "SA"), (Category{"Revenus", "Salaire"}));  // total 2 beats the later key's 1
}

TEST(Categorize, NothingLearnedFromUncategorizedEmptyOrDeleted) {
  Transaction deleted = make({.panier = "Envie", .sousCategorie = "Sortie", .description = "BAR"});
  deleted.setDeletedAt("2024-03-10T10:00:00.000Z");
  std::vector<Transaction> h = {
      make({.panier = "Non catégorisé", .description = "PHARMACIE"}),
      make({.panier = "Besoin", .sousCategorie = "Santé", .description = "12/03"}),
      make({.panier = "", .description = "KIOSQUE"}),
      deleted,
  };
  EXPECT_TRUE(buildHistoryIndex(h).keys.empty());
  EXPECT_EQ(guess({}, "PHARMACIE"), (Category{"Non catégorisé", ""}));
  // This label has no letters, so its key is empty, like that of the "12/03" entry; an empty key
  // must match nothing, not even another empty one.
  EXPECT_EQ(guess(h, "12/03 - 45"), (Category{"Non catégorisé", ""}));
}

}  // namespace
}  // namespace fendix
