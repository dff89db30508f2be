/*
 * Runs reconcileStatement on small hand-made statements and ledgers and compares the findings, in
 * order, with what the matching rules must give. A line and a transaction that pair exactly leave
 * no trace; the rest come out as amount-diff, missing-app or missing-bank, under ids built from
 * the line's hash and the transaction's id. Those ids carry the later steps tested here: merging a
 * new check into an older list, resolving findings, and linking two of them by hand. The last
 * tests turn a statement line into a transaction, settle its basket and pick the sort language
 * from the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "statement/reconcile.h"
#include "statement/statement_resolution.h"
#include "tests/support/make_transaction.h"

namespace fendix {
namespace {

using test::make;

// The time is an argument of the check, so updatedAt can be compared exactly instead of following
// the clock.
const char* kNow = "2024-04-01T10:00:00.000Z";
// Both ends count: further down, a line of 2024-03-31 is reported while a transaction of
// 2024-04-01 is left out.
const DateRange kMarch{"2024-03-01", "2024-03-31"};

StatementLine line(std::string date, double montant, std::string libelle = "Op") {
  // The hash has to be taken before date and libelle are moved into the result, or it would be
  // built from moved-from strings. With -42 on 2024-03-05 and the default label it is
  // 2024-03-05|-42.00|op: two decimals, label in lower case.
  std::string hash = statementLineHash(date, montant, libelle);
  return {std::move(date), montant, std::move(libelle), std::move(hash)};
}

// Findings written short: "type id".
std::vector<std::string> summary(const std::vector<ReconcileItem>& items) {
  // The order of the findings is kept, so every comparison with a summary checks the sorting as
  // well as the content.
  std::vector<std::string> out;
  for (const ReconcileItem& i : items) out.push_back(i.type + " " + i.id);
  return out;
}

std::vector<std::string> check(const std::vector<StatementLine>& lines, const std::vector<Transaction>& txs,
                               const DateRange& range = kMarch) {
  // The collation is fixed to French, so the expected orders do not depend on the locale of the
  // machine running the tests.
  return summary(reconcileStatement(lines, txs, range, kNow, Collation("fr")));
}

using S = std::vector<std::string>;

TEST(ReconcileStatement, ExactAmountsUpToFourDaysApart) {
  // From 03-05 to 03-09 is four days, the largest gap the exact pass accepts, so nothing is left
  // to report.
  EXPECT_EQ(check({line("2024-03-05", -42)}, {make({.id = "t", .date = "2024-03-09", .montant = -42})}), S{});
  // Five days: neither pass matches (the near pass allows two days).
  EXPECT_EQ(check({line("2024-03-05", -42)}, {make({.id = "t", .date = "2024-03-10", .montant = -42})}),
            (S{"missing-app s:2024-03-05|-42.00|op", "missing-bank b:t"}));
}

TEST(ReconcileStatement, NearAmountsWithinTwentyPercentAndTwoDays) {
  // The gap is measured against the larger of the two amounts: 5 / 45 = 0.11, under the 0.2 limit.
  EXPECT_EQ(check({line("2024-03-05", -45)}, {make({.id = "t", .date = "2024-03-05", .montant = -40})}),
            (S{"amount-diff m:2024-03-05|-45.00|op:t"}));
  EXPECT_EQ(check({line("2024-03-05", -50)}, {make({.id = "t", .date = "2024-03-07", .montant = -40})}),
            (S{"amount-diff m:2024-03-05|-50.00|op:t"}));  // 10 / 50 = 0.2: the bound is inclusive
  // 11 / 51 = 0.216, just past the limit, so the same day does not help and both sides are
  // reported.
  EXPECT_EQ(check({line("2024-03-05", -51)}, {make({.id = "t", .date = "2024-03-05", .montant = -40})}),
            (S{"missing-app s:2024-03-05|-51.00|op", "missing-bank b:t"}));
  // The amounts are close enough (0.11 again); only the third day keeps this pair apart.
  EXPECT_EQ(check({line("2024-03-05", -45)}, {make({.id = "t", .date = "2024-03-08", .montant = -40})}),
            (S{"missing-app s:2024-03-05|-45.00|op", "missing-bank b:t"}));  // three days
  // Opposite signs never match; 0 counts with the positives.
  EXPECT_EQ(check({line("2024-03-05", 10)}, {make({.id = "t", .date = "2024-03-05", .montant = -10})}),
            (S{"missing-app s:2024-03-05|10.00|op", "missing-bank b:t"}));
  // Zero is on the positive side, so the signs differ here. The ratio would refuse the pair too:
  // 0.01 / 0.01 = 1.
  EXPECT_EQ(check({line("2024-03-05", -0.01)}, {make({.id = "t", .date = "2024-03-05", .montant = 0})}),
            (S{"missing-app s:2024-03-05|-0.01|op", "missing-bank b:t"}));
}

// Each case gives its input out of order, so the expected pairs also show that lines and
// transactions are sorted before matching. In the second case the 03-04 line takes y at 15 / 100 =
// 0.15 although x is only 1 / 100 away; choosing the nearest amount would swap the two pairs.
TEST(ReconcileStatement, GreedyFirstFitInSortedOrder) {
  // The line takes the first eligible transaction (03-06), not the closest (03-10).
  EXPECT_EQ(check({line("2024-03-10", -20)}, {make({.id = "late", .date = "2024-03-10", .montant = -20}),
                                              make({.id = "early", .date = "2024-03-06", .montant = -20})}),
            (S{"missing-bank b:late"}));
  // A near match takes the first transaction in order, not the nearest amount; lines
  // are taken in date order, so the 03-04 line gets first pick.
  EXPECT_EQ(check({line("2024-03-05", -100, "b"), line("2024-03-04", -100, "a")},
                  {make({.id = "x", .date = "2024-03-05", .montant = -99}),
                   make({.id = "y", .date = "2024-03-04", .montant = -85})}),
            (S{"amount-diff m:2024-03-04|-100.00|a:y", "amount-diff m:2024-03-05|-100.00|b:x"}));
  // Exact matches come first: the near pass only sees what is left.
  EXPECT_EQ(check({line("2024-03-05", -45), line("2024-03-05", -40)},
                  {make({.id = "t", .date = "2024-03-05", .montant = -40})}),
            (S{"missing-app s:2024-03-05|-45.00|op"}));
}

// Kinds come as amount-diff, missing-app, missing-bank. Inside a kind the order is by date, then
// amount, then key or id: on 03-20 the line of -3 comes before the line of 5.
TEST(ReconcileStatement, FindingsInKindOrderThenCheckOrder) {
  std::vector<StatementLine> lines = {line("2024-03-20", 5, "b"), line("2024-03-02", 7, "a"),
                                      line("2024-03-20", -3, "c"), line("2024-03-15", -60, "d")};
  // b2 and a2 share date and amount and are given in reverse, so only the id can put a2 first. n
  // pairs with the -60 line: one day apart, 5 / 60 = 0.08.
  std::vector<Transaction> txs = {make({.id = "z", .date = "2024-03-25", .montant = 1}),
                                  make({.id = "b2", .date = "2024-03-01", .montant = 1}),
                                  make({.id = "a2", .date = "2024-03-01", .montant = 1}),
                                  make({.id = "n", .date = "2024-03-16", .montant = -55})};
  EXPECT_EQ(check(lines, txs),
            (S{"amount-diff m:2024-03-15|-60.00|d:n", "missing-app s:2024-03-02|7.00|a",
               "missing-app s:2024-03-20|-3.00|c", "missing-app s:2024-03-20|5.00|b", "missing-bank b:a2",
               "missing-bank b:b2", "missing-bank b:z"}));
  auto items = reconcileStatement(lines, txs, kMarch, kNow, Collation("fr"));
  // An amount-diff carries both the statement line and the transaction id. A missing-app finding
  // has only the line and a missing-bank finding only the id, so code reading either must check
  // that it is there.
  EXPECT_EQ(items[0].statement, lines[3]);
  EXPECT_EQ(items[0].txId, "n");
  EXPECT_EQ(items[1].statement, lines[1]);
  EXPECT_FALSE(items[1].txId);
  EXPECT_EQ(items[4].txId, "a2");
  EXPECT_FALSE(items[4].statement);
  for (const ReconcileItem& i : items) {
    EXPECT_EQ(i.updatedAt, kNow);
    EXPECT_TRUE(i.pending());
  }
}

TEST(ReconcileStatement, TiesAreBrokenInTheLanguageOrder) {
  // Same date and amount: the order follows the key / id alphabetically, accents and
  // case as the language sorts them ("é" between "e" and "f"; "B" after "a").
  std::vector<StatementLine> lines = {line("2024-03-05", 1, "f"), line("2024-03-05", 1, "é"),
                                      line("2024-03-05", 1, "e")};
  // Plain byte order would put "é" last, since its UTF-8 bytes are above those of "f".
  EXPECT_EQ(check(lines, {}), (S{"missing-app s:2024-03-05|1.00|e", "missing-app s:2024-03-05|1.00|é",
                                 "missing-app s:2024-03-05|1.00|f"}));
  std::vector<Transaction> txs = {make({.id = "B", .date = "2024-03-05", .montant = 1}),
                                  make({.id = "a", .date = "2024-03-05", .montant = 1})};
  // Byte order would give B before a, as capitals have the lower codes.
  EXPECT_EQ(check({}, txs), (S{"missing-bank b:a", "missing-bank b:B"}));
  // Dates that are not in the fixed form are collated too.
  std::vector<Transaction> odd = {make({.id = "1", .date = "2024-03-05B", .montant = 1}),
                                  make({.id = "2", .date = "2024-03-05a", .montant = 1}),
                                  make({.id = "3", .date = "2024-03-05", .montant = 1})};
  // The bare date is a prefix of the other two and comes first, then "a" before "B". Comparing
  // bytes would give 3, 1, 2 instead.
  EXPECT_EQ(check({}, odd), (S{"missing-bank b:3", "missing-bank b:2", "missing-bank b:1"}));
}

TEST(ReconcileStatement, RangeDeletedAndUnreadableDates) {
  // This one has the date and amount of the 03-05 line. That line is still expected as
  // missing-app, so a deleted transaction is dropped before matching and not merely hidden from
  // the report.
  Transaction deleted = make({.id = "del", .date = "2024-03-05", .montant = -1});
  deleted.setDeletedAt(kNow);
  std::vector<Transaction> txs = {
      make({.id = "before", .date = "2024-02-29", .montant = -1}), deleted,
      make({.id = "after", .date = "2024-04-01", .montant = -1}),
      make({.id = "odd", .date = "2024-03-0x", .montant = -2}),  // in range as text, no day
  };
  // The two outer lines each have an equal amount one day away: 02-28 with "before", 03-31 with
  // "after". Filtering by range must come before matching, or 03-31 would pair with a transaction
  // outside the period and vanish from the findings.
  std::vector<StatementLine> lines = {line("2024-02-28", -1), line("2024-03-05", -1), line("2024-03-31", -1)};
  // Out of range: neither matched nor reported; deleted: never reported.
  EXPECT_EQ(check(lines, txs),
            (S{"missing-app s:2024-03-05|-1.00|op", "missing-app s:2024-03-31|-1.00|op", "missing-bank b:odd"}));
  // Unreadable dates have no day distance: never matched, always reported.
  EXPECT_EQ(check({line("2024-13-45", -2)}, {make({.id = "t", .date = "2024-13-45", .montant = -2})},
                  {"2024-01-01", "2024-13-99"}),
            (S{"missing-app s:2024-13-45|-2.00|op", "missing-bank b:t"}));
}

// Both pairs have equal amounts, so the date check alone keeps them apart. A day number that
// rolled over would turn 02-30 into 03-01 and 04-31 into 05-01, zero days from t and u.
TEST(ReconcileStatement, DaysPastTheMonthsEndAreNeverMatched) {
  // 30/02 is no date: it must not pass for 2024-03-01 and leave the month checked.
  EXPECT_EQ(check({line("2024-02-30", -5), line("2024-04-31", -7)},
                  {make({.id = "t", .date = "2024-03-01", .montant = -5}),
                   make({.id = "u", .date = "2024-05-01", .montant = -7})},
                  {"2024-02-01", "2024-05-31"}),
            (S{"missing-app s:2024-02-30|-5.00|op", "missing-app s:2024-04-31|-7.00|op", "missing-bank b:t",
               "missing-bank b:u"}));
}

TEST(ReconcileStatement, IdenticalLinesShareOneIdentity) {
  auto items = reconcileStatement({line("2024-03-05", -3), line("2024-03-05", -3)}, {}, kMarch, kNow, Collation("fr"));
  ASSERT_EQ(items.size(), 2u);
  // The id holds nothing but the hash, so two equal operations cannot be told apart by it. The
  // check reports both, and merging, which goes by id, keeps a single entry even when the list it
  // merges into is empty.
  EXPECT_EQ(items[0].id, items[1].id);
  EXPECT_EQ(mergeReconcileItems({}, items).size(), 1u);
}

TEST(ReconcileStatement, CheckingAgainKeepsResolutionsAndRefreshesTimes) {
  std::vector<StatementLine> lines = {line("2024-03-05", -3), line("2024-03-06", -45)};
  // t is 5 / 45 = 0.11 from the second line and u fits neither line, so the first check gives one
  // finding of each kind.
  std::vector<Transaction> txs = {make({.id = "t", .date = "2024-03-06", .montant = -40}),
                                  make({.id = "u", .date = "2024-03-20", .montant = -9})};
  auto first = reconcileStatement(lines, txs, kMarch, "2024-04-01T10:00:00.000Z", Collation("fr"));
  std::vector<ReconcileItem> list = first;
  // markResolved returns a new list, so the loop walks the untouched first list while list is
  // replaced at each step.
  for (const ReconcileItem& i : first) list = markResolved(list, i.id, "2024-04-01T11:00:00.000Z");
  auto again = reconcileStatement(lines, txs, kMarch, "2024-04-02T09:00:00.000Z", Collation("fr"));
  // The second check brings the same three ids back as pending. The merge must keep the older
  // resolution and take only the newer time; otherwise each new check would reopen what the user
  // has settled.
  list = mergeReconcileItems(list, again);
  EXPECT_TRUE(pendingItems(list).empty());
  ASSERT_EQ(list.size(), first.size());
  for (const ReconcileItem& i : list) EXPECT_EQ(i.updatedAt, "2024-04-02T09:00:00.000Z");

  // A second statement: the first's pending findings stay ahead of the new ones.
  std::vector<ReconcileItem> pending = reconcileStatement(lines, {}, kMarch, kNow, Collation("fr"));
  // Findings absent from the new check are kept, not dropped, so checking one statement does not
  // erase what is still open from another.
  pending = mergeReconcileItems(pending, reconcileStatement({line("2024-03-25", 1)}, {}, kMarch, kNow, Collation("fr")));
  EXPECT_EQ(summary(pendingItems(pending)), (S{"missing-app s:2024-03-05|-3.00|op", "missing-app s:2024-03-06|-45.00|op",
                                               "missing-app s:2024-03-25|1.00|op"}));
}

TEST(LinkFindings, ResolvesBothAndAppendsAPendingAmountDiff) {
  StatementLine l = line("2024-03-05", -12.5, "CB");
  // The pair is 15 days apart and 9.5 / 12.5 = 0.76 off, far outside both passes, which leaves two
  // findings to link. Linking by hand is not held to the limits of automatic matching.
  std::vector<ReconcileItem> items = reconcileStatement({l}, {make({.id = "T", .date = "2024-03-20", .montant = -3})},
                                                        kMarch, kNow, Collation("fr"));
  const std::string h = l.hash;
  // The argument order matters: the missing-app id first, then the missing-bank id. Both findings
  // are closed with the time given here, and the new one goes at the end.
  auto linked = linkFindings(items, "s:" + h, "b:T", "2024-04-02T00:00:00.000Z");
  ASSERT_EQ(linked.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(linked[i].resolvedAt, "2024-04-02T00:00:00.000Z");
    EXPECT_EQ(linked[i].updatedAt, "2024-04-02T00:00:00.000Z");
  }
  // This is the id an automatic near match of the same pair would get, so a later check that finds
  // the pair merges into this entry.
  EXPECT_EQ(linked[2].id, "m:" + h + ":T");
  EXPECT_EQ(linked[2].type, "amount-diff");
  EXPECT_EQ(linked[2].statement, l);
  EXPECT_EQ(linked[2].txId, "T");
  EXPECT_TRUE(linked[2].pending());
  EXPECT_EQ(summary(pendingItems(linked)), (S{"amount-diff m:" + h + ":T"}));

  // Wrong kinds or unknown ids: unchanged.
  EXPECT_EQ(linkFindings(items, "b:T", "s:" + h, kNow), items);
  EXPECT_EQ(linkFindings(items, "s:" + h, "b:nope", kNow), items);
  std::vector<ReconcileItem> broken = items;
  // The new finding takes its statement line from the missing-app one. Without it there is nothing
  // to carry over, and the list comes back unchanged, with no half-made link.
  broken[0].statement.reset();
  EXPECT_EQ(linkFindings(broken, "s:" + h, "b:T", kNow), broken);
}

TEST(TransactionFromStatement, ReconciledMovementFiledFromHistory) {
  // The only past entry is labelled CARREFOUR, shorter than the line's label, so the filing must
  // be found without the two texts being equal.
  HistoryIndex index = buildHistoryIndex({make({.panier = "Besoin", .sousCategorie = "Alimentation",
                                                .description = "CARREFOUR"})});
  int made = 0;
  // The counter makes ids predictable: one call for each transaction, hence id-1 and then id-2.
  IdSource ids = [&] { return "id-" + std::to_string(++made); };
  Transaction t = transactionFromStatement(line("2024-03-27", -56.1, "CARREFOUR CITY PARIS 12"), index, kNow, ids);
  EXPECT_EQ(t.id, "id-1");
  EXPECT_EQ(t.date, "2024-03-27");
  // The cycle is not the calendar month: a movement of 27 March already belongs to April's.
  EXPECT_EQ(t.cycle, "2024 avril");
  EXPECT_EQ(t.description, "CARREFOUR CITY PARIS 12");
  EXPECT_EQ(t.montant, -56.1);
  EXPECT_EQ(t.panier, "Besoin");
  EXPECT_EQ(t.sousCategorie, "Alimentation");
  EXPECT_EQ(t.updatedAt, kNow);
  // Presence and value are separate, so both are checked: the field must be set, and set to true.
  EXPECT_TRUE(t.has(Transaction::kReconciled) && t.reconciled);
  EXPECT_FALSE(t.has(Transaction::kDeletedAt));

  // An empty label has nothing to look up: the description gets a placeholder and the basket falls
  // back to the uncategorised one with a blank sub-category.
  Transaction blank = transactionFromStatement(line("2024-03-05", 3, ""), index, kNow, ids);
  EXPECT_EQ(blank.id, "id-2");
  EXPECT_EQ(blank.description, "Sans libellé");
  EXPECT_EQ(blank.panier, "Non catégorisé");
  EXPECT_EQ(blank.sousCategorie, "");
  EXPECT_EQ(transactionFromStatement(line("2024-03-05", 3, ""), index, kNow).id.size(), 36u);  // a UUID by default
}

// The user's change before "Créer": any of the six baskets, or the one proposed even when
// quick entry does not offer it; a blank sub-category is "Autre" except under
// "Non catégorisé"; any other basket is refused.
TEST(ChosenFiling, TheUsersChoiceWithinTheBaskets) {
  const Category envie{"Envie", "Sortie"}, impots{"Impôts", "Revenu"}, none{"Non catégorisé", ""};
  // With no choice the proposal is filed as it is. A choice is trimmed first, so " Besoin " is
  // accepted and a sub-category of two spaces counts as blank.
  struct Case {
    Category proposed;
    std::optional<Category> chosen;
    Category filed;
  } cases[] = {
      {envie, std::nullopt, envie},
      {envie, Category{" Besoin ", " Logement "}, {"Besoin", "Logement"}},
      {envie, Category{"Besoin", "  "}, {"Besoin", "Autre"}},
      {impots, Category{"Impôts", "Taxe foncière"}, {"Impôts", "Taxe foncière"}},
      {none, Category{"Non catégorisé", ""}, none},
  };
  for (const Case& c : cases) EXPECT_EQ(chosenFiling(c.proposed, c.chosen), c.filed) << c.filed.panier;
  // "Impôts" passes in the table only because it was the proposal there; with "Envie" proposed the
  // same basket throws.
  EXPECT_THROW(chosenFiling(envie, Category{"Impôts", ""}), std::invalid_argument);
  EXPECT_THROW(chosenFiling(envie, Category{"", "Sortie"}), std::invalid_argument);
}

TEST(Collation, DeviceLocaleFromTheEnvironment) {
  const char* saved[3];
  const char* names[] = {"LC_ALL", "LC_COLLATE", "LANG"};
  for (int i = 0; i < 3; ++i) saved[i] = std::getenv(names[i]);
  // A null pointer removes the variable, which is not the same as setting it to an empty string.
  auto set = [&](const char* all, const char* collate, const char* lang) {
    const char* values[] = {all, collate, lang};
    for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
  };
  set(nullptr, nullptr, nullptr);
  EXPECT_EQ(deviceLocale(), "fr");
  set(nullptr, nullptr, "de_DE.UTF-8");
  // The encoding after the dot is dropped, as is a modifier such as @euro in the next case.
  EXPECT_EQ(deviceLocale(), "de_DE");
  set(nullptr, "sv_SE@euro", "de_DE.UTF-8");
  // LC_COLLATE is preferred to LANG, since the locale is wanted for sorting.
  EXPECT_EQ(deviceLocale(), "sv_SE");
  set("C", "sv_SE", "de_DE");
  // LC_ALL overrides the other two even when it is "C". That value names no language, so the
  // result is French, as with nothing set, and not Swedish from LC_COLLATE.
  EXPECT_EQ(deviceLocale(), "fr");
  set(saved[0], saved[1], saved[2]);

  // Swedish sorts "ä" after "z", French beside "a".
  EXPECT_LT(Collation("fr").compare("ä", "z"), 0);
  EXPECT_GT(Collation("sv").compare("ä", "z"), 0);
  EXPECT_TRUE(Collation("fr").digitsSortAsBytes());
}

}  // namespace
}  // namespace fendix
