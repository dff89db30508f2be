#include <gtest/gtest.h>

#include "statement/column_mapping.h"

namespace fendix {
namespace {

std::optional<ColumnMapping> guess(std::string text) { return guessMapping(parseCsv(std::move(text))); }

TEST(GuessMapping, FromHeaderNames) {
  const std::pair<const char*, ColumnMapping> cases[] = {
      {"Date;Libellé;Montant", ColumnMapping::single(0, 1, 2)},  // no rows needed
      // Date valeur also holds "valeur", an amount word, and is not the date column.
      {"Date opération;Date valeur;Libellé;Montant", ColumnMapping::single(0, 2, 1)},
      {"Date;Libellé;Débit;Crédit", ColumnMapping::debitCredit(0, 1, 2, 3)},
      {"DÉPENSE;RECETTE;Nature;Date de fin", ColumnMapping::debitCredit(3, 2, 0, 1)},
      {"Completed Date;Description;Amount;Balance", ColumnMapping::single(0, 1, 2)},
      {"Communication;Montant (EUR);Value date", ColumnMapping::single(2, 0, 1)},
  };
  for (const auto& [headers, mapping] : cases) EXPECT_EQ(guess(headers), mapping) << headers;
}

TEST(GuessMapping, AmountHeaderThatIsTheDateColumnIsDropped) {
  // "Date valeur" is both the date and the first amount match: the amount comes from shapes.
  EXPECT_EQ(guess("Date valeur;Libellé;Somme\n05/03/2024;Café;-3,50\n06/03/2024;Pain;-1,20"),
            ColumnMapping::single(0, 1, 2));
}

TEST(GuessMapping, LabelFallsBackToTheLongestCell) {
  // The label header is the amount column here, so the longest other cell wins, counted
  // in UTF-16 units: "😀😀" (4 units) beats "ééé" (3).
  EXPECT_EQ(guess("Date;Montant libellé;A;B;C\n2024-03-05;1;ééé;😀😀;\n"), ColumnMapping::single(0, 3, 1));
  // Ties go to the leftmost column; a column of empty cells still counts.
  EXPECT_EQ(guess("Date;Montant;X;Y\n2024-03-05;1;;\n"), ColumnMapping::single(0, 2, 1));
  // No column left for the label.
  EXPECT_FALSE(guess("Date;Montant\n2024-03-05;1\n"));
}

TEST(GuessMapping, FromShapesWhenNoHeaderIsKnown) {
  std::string text = "Col1;Col2;Col3\n";
  for (int i = 1; i <= 20; ++i) text += std::to_string(i) + "/03/2024;-" + std::to_string(i) + ",50;Label " + std::to_string(i) + "\n";
  EXPECT_EQ(guess(text), ColumnMapping::single(0, 2, 1));

  // Only rows 1 to 20 are sampled: later rows change nothing.
  std::string late = text;
  for (int i = 0; i < 40; ++i) late += "x;y;z\n";
  EXPECT_EQ(guess(late), ColumnMapping::single(0, 2, 1));

  // Half the sampled date cells are date-like: below 60 %, no guess at all.
  std::string half = "Col1;Col2;Col3\n";
  for (int i = 1; i <= 10; ++i) half += (i % 2 ? "01/03/2024" : "soon") + std::string(";-1;Label\n");
  EXPECT_FALSE(guess(half));

  // Exactly 60 % is enough; ties between columns go to the leftmost.
  EXPECT_EQ(guess("a;b;c;d\n1/1/24;1/1/24;5;A long label\n1/1/24;1/1/24;5;x\n1/1/24;1/1/24;5;x\nno;no;5;x\nno;no;5;x\n"),
            ColumnMapping::single(0, 3, 2));
}

TEST(GuessMapping, NoGuessWithoutDateOrAmount) {
  EXPECT_FALSE(guess("Col1;Col2\n"));                          // no rows: every score is 0
  EXPECT_FALSE(guess("Date;Libellé\n2024-03-05;Café\n"));       // no amount column
  EXPECT_FALSE(guess("Libellé;Montant\nCafé;-3\n"));            // no date column
  EXPECT_FALSE(guess("\nDate,Libellé,Montant\n2024-03-05,x,1")); // read with ";": one column
}

TEST(ColumnMapping, CompletenessAndJson) {
  ColumnMapping m;
  EXPECT_FALSE(m.complete());
  m = ColumnMapping::single(0, 1, 2);
  EXPECT_TRUE(m.complete());
  m.amountKind = ColumnMapping::AmountKind::kDebitCredit;  // switching form keeps the choices
  EXPECT_FALSE(m.complete());
  m.debit = 3;
  EXPECT_FALSE(m.complete());
  m.credit = 3;  // two roles on one column are allowed
  EXPECT_TRUE(m.complete());
  EXPECT_EQ(json::write(columnMappingToJson(m)),
            "{\n  \"date\": 0,\n  \"description\": 1,\n  \"amount\": {\n    \"kind\": \"debitCredit\",\n"
            "    \"debit\": 3,\n    \"credit\": 3\n  }\n}");
  ColumnMapping unset;
  EXPECT_EQ(json::write(columnMappingToJson(unset)),
            "{\n  \"date\": null,\n  \"description\": null,\n  \"amount\": {\n    \"kind\": \"single\",\n"
            "    \"col\": null\n  }\n}");
}

}  // namespace
}  // namespace fendix
