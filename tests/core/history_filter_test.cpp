/*
 * Checks the search over the transaction history: filtering by words, amount, basket and cycle,
 * the summary line, text folding and the choices offered in the lists. historyOrder first sorts
 * the positions, then filterHistory keeps those that match without changing their order and adds
 * up their amounts. SearchTexts holds the prepared search text of the same list, so the positions
 * must refer to that very list. Deleted movements take no part in results or choices.
 */
#include <gtest/gtest.h>

#include "core/history_filter.h"
#include "core/ledger_exports.h"
#include "core/unicode_text.h"
#include "tests/support/make_transaction.h"

namespace fendix {
namespace {

using test::make;

std::vector<Transaction> ledger() {
  std::vector<Transaction> list{
      make({.id = "cafe", .date = "2024-03-10", .montant = -12.5, .panier = "Envie",
            .sousCategorie = "Restaurant divers", .description = "Café Crème"}),
      make({.id = "salaire", .date = "2024-03-28", .montant = 12.5, .panier = "Revenus",
            .sousCategorie = "Salaire", .description = "SALAIRE ÉTÉ"}),
      make({.id = "loyer", .date = "2024-03-01", .montant = -1234.5, .panier = "Besoin",
            .sousCategorie = "Logement", .description = "Loyer"}),
      make({.id = "frais", .date = "2024-02-20", .montant = -0.05, .panier = "Non catégorisé",
            .description = "Frais de tenue"}),
      make({.id = "rembourse", .date = "2024-03-05", .montant = 30, .panier = "Revenus",
            .sousCategorie = "Remboursement", .description = "Remboursement 12,50"}),
      make({.id = "efface", .date = "2024-03-11", .montant = -12.5, .panier = "Fantôme",
            .description = "Café effacé"}),
  };
  // This marks "efface", the last entry. Its basket occurs nowhere else, so any trace of it in a
  // result gives the leak away.
  list.back().setDeletedAt("2024-03-12T10:00:00.000Z");
  return list;
}

std::vector<std::string> found(const HistoryFilter& filter) {
  static const std::vector<Transaction> list = ledger();
  // Built once and shared by all the searches below; the list has to be initialised first, since
  // the texts are made from it.
  static const SearchTexts texts(list);
  FilteredHistory f = filterHistory(list, &texts, historyOrder(list, HistoryOrder{}), filter);
  std::vector<std::string> ids;
  for (std::size_t i : f.indices) ids.push_back(list[i].id);
  return ids;
}

using Ids = std::vector<std::string>;

TEST(HistoryFilter, FindsByWordsAmountBasketAndCycle) {
  // The fields are text, panier and cycle in that order, and an empty one sets no limit.
  // "rembourse" is worth 30 € but answers to "12,50" through its description, and to "12,5"
  // because that is the start of the same text. "12.50" misses it: the amount is read the same
  // way, but the description has a comma.
  const struct {
    HistoryFilter filter;
    Ids ids;
  } cases[] = {
      {{}, {"salaire", "cafe", "rembourse", "loyer", "frais"}},  // latest first, tombstone left out
      {{"   "}, {"salaire", "cafe", "rembourse", "loyer", "frais"}},
      {{"cafe"}, {"cafe"}},                 // accents ignored; the deleted café is never found
      {{"CAFÉ"}, {"cafe"}},                 // case too
      {{"ete"}, {"salaire"}},
      {{"crème divers"}, {"cafe"}},         // every word, in any field
      {{"crème logement"}, {}},
      {{"envie"}, {"cafe"}},                // the basket's name
      {{"categorise"}, {"frais"}},
      {{"effacé"}, {}},
      {{"fantome"}, {}},
      {{"12,50"}, {"salaire", "cafe", "rembourse"}},  // either sign, and the text of a description
      {{"-12,50"}, {"cafe"}},               // a sign narrows the amount
      {{"+12,50"}, {"salaire"}},
      {{"12,50 €"}, {"salaire", "cafe"}},
      {{"12,5"}, {"salaire", "cafe", "rembourse"}},  // read as quick entry reads amounts
      {{"12.5"}, {"salaire", "cafe"}},
      {{"12.50"}, {"salaire", "cafe"}},
      {{"-12,5"}, {"cafe"}},
      {{"30"}, {"rembourse"}},
      {{"1.234,50"}, {"loyer"}},
      {{"1,234.5"}, {"loyer"}},
      {{"1,234"}, {}},                      // 1,23 € or 1 234 €: no amount, and no text holds it
      {{"1234,50"}, {"loyer"}},
      {{"1 234,50"}, {"loyer"}},
      {{"\u22121\u202F234,50 €"}, {"loyer"}},
      {{"0,05"}, {"frais"}},
      {{"234,50"}, {}},                     // an amount is found whole, never as a part
      {{"", "Revenus"}, {"salaire", "rembourse"}},
      {{"", "revenus"}, {}},                // the basket list is exact
      {{"", "", "2024 mars"}, {"cafe", "rembourse", "loyer"}},
      {{"", "", "2024 avril"}, {"salaire"}},
      {{"remboursement", "Revenus", "2024 mars"}, {"rembourse"}},
      {{"cafe", "Besoin"}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(found(c.filter), c.ids) << "« " << c.filter.text << " » " << c.filter.panier << " " << c.filter.cycle;
}

TEST(HistoryFilter, KeepsTheOrderGivenAndAddsTheAmountsUp) {
  std::vector<Transaction> list = ledger();
  SearchTexts texts(list);
  HistoryOrder bySize{HistoryKey::Montant, SortDirection::Descending};
  FilteredHistory f = filterHistory(list, &texts, historyOrder(list, bySize), {"12,50"});
  ASSERT_EQ(f.indices.size(), 3u);
  EXPECT_EQ(list[f.indices[0]].id, "rembourse");
  // 30 + 12.5 - 12.5: the sum is signed, so income and spending cancel out.
  EXPECT_EQ(filteredSummary(f.indices.size(), f.sum), "3 mouvements · 30,00 €");

  std::vector<Transaction> cents;
  for (int i = 0; i < 1000; ++i) cents.push_back(make({.id = std::to_string(i), .montant = 0.1}));
  // Without a search text no prepared texts are needed, and a null pointer is accepted in their
  // place.
  FilteredHistory all = filterHistory(cents, nullptr, historyOrder(cents, {}), {});
  EXPECT_EQ(all.sum, 100);  // a plain running sum drifts to 99.9999999999986
  // One movement, like none, takes the singular. The sign here is a plain hyphen, not the U+2212
  // that a search also accepts.
  EXPECT_EQ(filteredSummary(1, -1234.5), "1 mouvement · -1\u202F234,50 €");
  EXPECT_EQ(filteredSummary(0, 0), "0 mouvement · 0,00 €");
}

TEST(HistoryFilter, FoldsCaseAndAccentsAsUnicodeDoes) {
  EXPECT_EQ(foldForSearch("Épargne de SÉCURITÉ"), "epargne de securite");
  EXPECT_EQ(foldForSearch("Straße ŒUVRE İ"), "straße œuvre i");  // letters that do not decompose stay
  // The quick path for Latin letters gives what lower-casing then stripping gives.
  std::vector<std::string> texts{"ΟΔΟΣ Σ.", "e\u0301te\u0301", "Ǆ ǅ Ḝ", "\xff\xfe bad"};
  // The range stops below 0x400, so one or two UTF-8 bytes are enough. For 0xE9, 0xC0 | 3 and 0x80
  // | 0x29 give C3 A9, which is "é".
  for (char32_t c = 0; c < 0x400; ++c) {
    std::u32string one(1, c);
    std::string utf8;
    for (char32_t x : one) {
      if (x < 0x80) utf8 += static_cast<char>(x);
      else if (x < 0x800) utf8 += {static_cast<char>(0xC0 | (x >> 6)), static_cast<char>(0x80 | (x & 0x3F))};
    }
    // The letters on both sides put each character inside a word. Lower-casing can depend on the
    // neighbours, as it does for a final sigma, which the Greek text above covers.
    texts.push_back("A" + utf8 + "z");
  }
  for (const std::string& t : texts) EXPECT_EQ(foldForSearch(t), stripAccents(toLowerFull(t))) << t;
}

TEST(HistoryFilter, ChoicesAreTheBasketsThenOthersMetAndTheCyclesNewestFirst) {
  std::vector<Transaction> list = ledger();
  HistoryChoices c = historyChoices(list);
  // Développement and Épargne are offered though no movement uses them. "Non catégorisé" is added
  // because one does, and "Fantôme" stays out because its only movement is deleted.
  EXPECT_EQ(c.paniers, (std::vector<std::string>{"Revenus", "Besoin", "Envie", "Développement", "Épargne",
                                                  "Hors budget", "Non catégorisé"}));
  EXPECT_EQ(c.cycles, (std::vector<std::string>{"2024 avril", "2024 mars", "2024 février"}));
}

}  // namespace
}  // namespace fendix
