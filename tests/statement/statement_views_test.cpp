/*
 * Checks the JSON values behind the statement screens: the column choices, the summary of a read
 * statement and the card of the finding being handled. The tests build findings and transactions
 * in memory, call one view function and look its keys up by name. A card takes its bank side from
 * the finding's own line and its app side from the visible transactions, found by id. Several
 * cases therefore leave out the line or the transaction to see what the card shows instead.
 */
#include <gtest/gtest.h>

#include "statement/statement_views.h"
#include "tests/support/make_transaction.h"

namespace fendix {
namespace {

using test::make;

// The key must be there and hold a string, as the pointer from find is used without a test.
std::string text(const json::Value& v, std::string_view key) { return v.find(key)->asString(); }

// The kind decides what a test passes: missing-app has a line, missing-bank a transaction id, and
// an amount difference both.
ReconcileItem finding(std::string id, std::string_view type, std::optional<StatementLine> line,
                      std::optional<std::string> txId) {
  ReconcileItem i;
  i.id = std::move(id);
  i.type = std::string(type);
  i.statement = std::move(line);
  i.txId = std::move(txId);
  i.updatedAt = "2024-03-30T10:00:00.000Z";
  return i;
}

StatementLine line(std::string date, double montant, std::string libelle) {
  // The strings are copied, not moved. Braces are evaluated from left to right, so the hash would
  // otherwise be computed from strings already emptied.
  return {date, montant, libelle, statementLineHash(date, montant, libelle)};
}

// The screen's column choices make a mapping only when the form's columns are all set.
TEST(ColumnChoices, MappingNeedsEveryColumnOfTheForm) {
  // The numbers are column positions from 0, and -1 means not chosen.
  ColumnChoices single{.date = 0, .label = 1, .debitCredit = false, .amount = 2};
  EXPECT_EQ(mappingFromChoices(single), ColumnMapping::single(0, 1, 2));
  single.amount = -1;
  EXPECT_EQ(mappingFromChoices(single), std::nullopt);

  // Switching the form keeps the columns: a single-amount guess has no debit or credit yet.
  ColumnChoices switched = choicesFromGuess(ColumnMapping::single(0, 1, 2));
  // The switch changes the flag alone. Column 2 is still set as the amount, but this form needs
  // debit and credit, so there is no mapping yet.
  switched.debitCredit = true;
  EXPECT_EQ(mappingFromChoices(switched), std::nullopt);
  switched.debit = 2;
  switched.credit = 3;
  // The leftover amount column does not get in the way once debit and credit are set.
  EXPECT_EQ(mappingFromChoices(switched), ColumnMapping::debitCredit(0, 1, 2, 3));

  ColumnChoices guessed = choicesFromGuess(ColumnMapping::debitCredit(0, 1, 2, 3));
  EXPECT_EQ(guessed.amount, -1);
  EXPECT_TRUE(guessed.debitCredit);
  EXPECT_EQ(choicesFromJson(choicesToJson(guessed)).debit, 2);
  // Without a guess the page starts with nothing chosen and in the single-amount form.
  ColumnChoices none = choicesFromGuess(std::nullopt);
  EXPECT_EQ(none.date, -1);
  EXPECT_FALSE(none.debitCredit);
  // Anything the page could send that is not a column number reads as unset.
  ColumnChoices odd = choicesFromJson(json::parse(R"({"date":"0","label":-4,"amount":1.5e12,"form":3})"));
  // Each value fails for its own reason: "0" is a string, -4 is negative, 1.5e12 is no possible
  // column, and 3 is not a form name.
  EXPECT_EQ(odd.date, -1);
  EXPECT_EQ(odd.label, -1);
  EXPECT_EQ(odd.amount, -1);
  EXPECT_FALSE(odd.debitCredit);
}

TEST(StatementReadView, CountsAndThePluralOfTheNextButton) {
  std::string text30 = "Date;Libellé;Montant\n";
  // The day is padded to two digits so that each of the 30 dates has the year-first form.
  for (int i = 1; i <= 30; ++i) text30 += "2024-03-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ";Achat;-1,00\n";
  ParsedCsv csv = parseCsv(text30);
  // The guess goes through the choices and back, as it would when the user accepts it unchanged.
  std::optional<ColumnMapping> m = mappingFromChoices(choicesFromGuess(guessMapping(csv)));
  // The mapping is dereferenced just below, so the test has to stop here without one.
  ASSERT_TRUE(m);
  json::Value v = statementReadView(csv.headers.size(), readStatement(csv, *m), true);
  EXPECT_EQ(v.find("columns")->asNumber(), 3);
  EXPECT_EQ(v.find("lines")->asNumber(), 30);
  EXPECT_EQ(v.find("ignored")->asNumber(), 0);
  EXPECT_EQ(text(v, "next"), "Suivant · 30 opérations");
  EXPECT_EQ(*v.find("canContinue"), json::Value(true));

  // The row "rien;;" has neither date nor amount. It adds to the ignored count and not to the
  // operations, which leaves one and the singular.
  ParsedCsv one = parseCsv("Date;Libellé;Montant\n2024-03-01;Achat;-1,00\nrien;;\n");
  json::Value single = statementReadView(one.headers.size(), readStatement(one, ColumnMapping::single(0, 1, 2)), true);
  EXPECT_EQ(text(single, "next"), "Suivant · 1 opération");
  EXPECT_EQ(single.find("ignored")->asNumber(), 1);

  // With no mapping there is an empty read. The view still gives a complete answer, with the
  // plural for zero and the button disabled.
  json::Value unmapped = statementReadView(one.headers.size(), {}, false);
  EXPECT_EQ(text(unmapped, "next"), "Suivant · 0 opérations");
  EXPECT_EQ(*unmapped.find("canContinue"), json::Value(false));
}

TEST(FindingsView, CardOfEachKindWithItsTexts) {
  // The one visible transaction differs from the line below by two days and five euros, so a card
  // that mixed up its two sides would show.
  std::vector<Transaction> visible = {make({.id = "t1", .date = "2024-03-05", .montant = -40, .panier = "Envie",
                                            .sousCategorie = "Sortie", .description = "Resto"})};
  StatementLine l = line("2024-03-07", -45, "CB RESTO");

  json::Value app = findingsView({finding("s:x", kMissingApp, l, std::nullopt)}, visible);
  // One finding gives the singular. The two findings further down give the plural.
  EXPECT_EQ(text(app, "countWords"), "incohérence à traiter");
  const json::Value& a = *app.find("current");
  EXPECT_EQ(text(*a.find("badge"), "text"), "🟠 Dans le relevé, absente de l'app");
  EXPECT_EQ(a.find("badge")->find("mix")->asNumber(), 15);
  EXPECT_EQ(text(*a.find("line"), "label"), "CB RESTO");
  EXPECT_EQ(text(*a.find("line"), "amount"), "-45,00 €");
  EXPECT_EQ(text(*a.find("line"), "amountColor"), "--color-ink");
  // "Créer" shows where it files the line: here where the history filed "Resto".
  EXPECT_EQ(*a.find("filing"), json::Value(json::Object{{"panier", "Envie"}, {"sousCategorie", "Sortie"}}));
  // A finding without its line still gets a card, with a dash for the label and a null filing.
  json::Value noLine = findingsView({finding("s:y", kMissingApp, std::nullopt, std::nullopt)}, visible);
  EXPECT_EQ(text(*noLine.find("current")->find("line"), "label"), "—");
  EXPECT_TRUE(noLine.find("current")->find("filing")->isNull());

  json::Value bank = findingsView({finding("b:t1", kMissingBank, std::nullopt, "t1")}, visible);
  const json::Value& tx = *bank.find("current")->find("transaction");
  EXPECT_EQ(text(tx, "description"), "Resto");
  EXPECT_EQ(text(tx, "panier"), "Envie");
  EXPECT_EQ(text(*bank.find("current")->find("badge"), "text"), "🔵 Dans l'app, absente du relevé");
  // "zz" is not among the visible transactions, so the card comes with a null transaction.
  json::Value gone = findingsView({finding("b:zz", kMissingBank, std::nullopt, "zz")}, visible);
  EXPECT_TRUE(gone.find("current")->find("transaction")->isNull());

  // The card shows the first of the two findings, whose transaction exists. The second is there
  // for the count.
  json::Value diff = findingsView({finding("m:x:t1", kAmountDiff, l, "t1"), finding("m:x:zz", kAmountDiff, l, "zz")}, visible);
  EXPECT_EQ(text(diff, "countWords"), "incohérences à traiter");
  const json::Value& d = *diff.find("current");
  EXPECT_EQ(text(*d.find("badge"), "text"), "🟡 Montant différent");
  EXPECT_EQ(d.find("badge")->find("mix")->asNumber(), 20);
  EXPECT_EQ(text(*d.find("app"), "amount"), "-40,00 €");
  EXPECT_EQ(text(*d.find("bank"), "text"), "CB RESTO");
  EXPECT_EQ(text(*d.find("app"), "date"), "2024-03-05");  // both dates, which may differ
  EXPECT_EQ(text(*d.find("bank"), "date"), "2024-03-07");
}

// Link candidates: the pending "missing-bank" findings whose movement is still shown.
TEST(FindingsView, LinkCandidatesLeaveOutGoneMovements) {
  std::vector<Transaction> visible = {make({.id = "t1", .date = "2024-03-05", .montant = 12, .description = "Virement"})};
  // One finding of the other kind, one whose movement is visible and one whose movement is gone:
  // only the middle one can be offered as a link.
  std::vector<ReconcileItem> pending = {finding("s:a", kMissingApp, line("2024-03-05", 12, "VIR"), std::nullopt),
                                        finding("b:t1", kMissingBank, std::nullopt, "t1"),
                                        finding("b:gone", kMissingBank, std::nullopt, "gone")};
  json::Value v = findingsView(pending, visible);
  // The count covers all pending findings, including the one whose movement is gone.
  EXPECT_EQ(v.find("count")->asNumber(), 3);
  const json::Array& c = v.find("candidates")->asArray();
  // ASSERT, because c[0] is read next.
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(text(c[0], "id"), "b:t1");
  EXPECT_EQ(text(c[0], "amount"), "12,00 €");
  // With nothing pending the key is still there, and its value is null.
  EXPECT_TRUE(findingsView({}, visible).find("current")->isNull());
}

}  // namespace
}  // namespace fendix
