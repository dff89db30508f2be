#include <gtest/gtest.h>

#include "statement/csv_table.h"
#include "statement/statement_file.h"
#include "statement/text_encoding.h"
#include "statement/statement_text.h"

namespace fendix {
namespace {

using Cells = std::vector<std::string>;

TEST(DetectDelimiter, MostFrequentOnTheFirstLineSemicolonWinningTies) {
  const std::pair<const char*, char> cases[] = {
      {"a;b,c,d", ','},
      {"a,b,c;d;e", ';'},       // two commas, two semicolons: the tie goes to ";"
      {"a\tb\tc,d", '\t'},
      {"a,b\tc", ','},          // "," and tab tie: "," was tried first
      {"nothing here", ';'},
      {"\na,b,c", ';'},         // a blank first line counts
      {"a,b\r\nc;d;e;f", ','},  // only up to the first line feed
      {"\"a;b;c\",d", ';'},     // quotes not considered
      {"", ';'},
  };
  for (const auto& [text, delimiter] : cases) EXPECT_EQ(detectDelimiter(text), delimiter) << text;
}

TEST(SplitCsvLine, QuotesAndTrimming) {
  const std::pair<const char*, Cells> cases[] = {
      {R"(a;"x";c)", {"a", "x", "c"}},
      {R"(a;"x;y";c)", {"a", "x;y", "c"}},
      {R"(a;"""x""";c)", {"a", "\"x\"", "c"}},
      {R"(a;""x"";c)", {"a", "x", "c"}},  // each pair flips the flag twice
      {R"(ab"c;d"e)", {"abc;de"}},
      {"a;b;", {"a", "b", ""}},
      {R"("  x ")", {"x"}},  // trimmed after unquoting
      {"", {""}},
      {" a\t; b\u00A0;\u202Fc\u3000", {"a", "b", "c"}},
      {"\"unterminated;still one cell", {"unterminated;still one cell"}},
      {"a;;b", {"a", "", "b"}},
      {"caf\xC3\xA9;\xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}},  // non-space UTF-8 left alone
  };
  for (const auto& [line, cells] : cases) EXPECT_EQ(splitCsvLine(line, ';'), cells) << line;
  EXPECT_EQ(splitCsvLine("a,\"b,c\";d", ','), (Cells{"a", "b,c;d"}));
  EXPECT_EQ(splitCsvLine("a\t b \t", '\t'), (Cells{"a", "b", ""}));
}

TEST(ParseCsv, LinesBlankLinesAndRows) {
  ParsedCsv csv = parseCsv("\r\n  \nh1;h2\r\n1;2;3\n\t\n4\r\nx\ry;z\n");
  EXPECT_EQ(csv.headers, (Cells{"h1", "h2"}));
  ASSERT_EQ(csv.rowCount(), 3u);
  EXPECT_EQ(csv.row(0), (Cells{"1", "2", "3"}));
  EXPECT_EQ(csv.row(1), (Cells{"4"}));
  EXPECT_EQ(csv.cell(1, 1), "");  // a missing cell reads as empty
  EXPECT_EQ(csv.cell(7, 0), "");
  EXPECT_EQ(csv.row(2), (Cells{"x\ry", "z"}));  // a lone CR does not end a line
}

TEST(ParseCsv, NothingButBlankLinesGivesAnEmptyTable) {
  for (const char* text : {"", "\n\n", " \r\n\t\n\u00A0"}) {
    ParsedCsv csv = parseCsv(text);
    EXPECT_TRUE(csv.headers.empty()) << text;
    EXPECT_EQ(csv.rowCount(), 0u) << text;
  }
}

TEST(ParseCsv, AQuotedCellDoesNotSpanLines) {
  ParsedCsv csv = parseCsv("a;b\n\"x\ny\";z\n");
  ASSERT_EQ(csv.rowCount(), 2u);
  EXPECT_EQ(csv.row(0), (Cells{"x"}));
  EXPECT_EQ(csv.row(1), (Cells{"y;z"}));  // the quote opened on the second line
}

TEST(DecodeStatementBytes, Utf8AsItIsUtf16BehindItsMarkElseWindows1252) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "a;b", "a;b"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},  // only one mark
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"ok \u00E9\u20AC\U0001F600 and some more ASCII to pass a word boundary",
       "ok \u00E9\u20AC\U0001F600 and some more ASCII to pass a word boundary"},
      // Not UTF-8: every byte is its Windows-1252 character, the euro and quotes included.
      {"Libell\xE9;Caf\xE9 \x80 l\x92\xE9t\xE9 \x96 n\xB0" "1", "Libellé;Café € l’été – n°1"},
      {"\xEF\xBB\xBF" "Caf\xE9 \xC3\xA9", "Caf\uFFFD é"},  // behind a UTF-8 mark, a bad byte is damage
      {"\xC0\xAF", "À¯"},                    // an overlong form is not UTF-8 either
      {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
      // UTF-16 in both byte orders, with a pair of surrogates, a lone one and an odd last byte.
      {std::string("\xFF\xFE" "C\0" "a\0" "f\0" "\xE9\0" "=\xD8\0\xDE", 14), "Café\U0001F600"},
      {std::string("\xFE\xFF\0" "a\x20\xAC\xD8\x00\0" "b\0", 11), "a€\uFFFDb\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeStatementBytes(c.bytes), c.text) << c.bytes;
}

// Reading a file's bytes in place gives the table a decoded copy gives: the mark before
// the text stays in the buffer but out of the headers and out of the delimiter's choice.
TEST(ParseCsvBytes, InPlaceReadsAsTheDecodedCopy) {
  const std::string cases[] = {
      "Date;Libell\u00E9;Montant\r\n01/03/2024;Caf\u00E9;-3,50\r\n",
      "\xEF\xBB\xBF" "Date,Libell\u00E9,Montant\n01/03/2024,\"a, b\",1\n\n",
      "\xEF\xBB\xBF" "\r\n\n a\tb\tc;d\n1\t2",  // blank lines after the mark; tabs win
      "\xEF\xBB\xBF",
      "",
      "Libell\xE9;Montant\nCaf\xE9 \x80;1\n",  // Windows-1252: decoded into a new buffer
      "\xEF\xBB\xBF" "a;b\nCaf\xE9;1\n",    // damaged UTF-8 behind its mark
      std::string("\xFF\xFE" "a\0;\0b\0\n\0" "1\0;\0" "2\0", 16),
  };
  for (const std::string& bytes : cases) {
    ParsedCsv copy = parseCsv(decodeStatementBytes(bytes));
    ParsedCsv inPlace = parseCsvBytes(bytes);
    EXPECT_EQ(inPlace.headers, copy.headers) << bytes;
    EXPECT_EQ(inPlace.delimiter(), copy.delimiter()) << bytes;
    ASSERT_EQ(inPlace.rowCount(), copy.rowCount()) << bytes;
    for (std::size_t r = 0; r < copy.rowCount(); ++r) EXPECT_EQ(inPlace.row(r), copy.row(r)) << bytes;
  }
}

TEST(TrimWhiteSpace, JavaScriptWhiteSpaceSet) {
  EXPECT_EQ(trimWhiteSpace("\t\n\v\f\r \u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\uFEFFx\uFEFF "), "x");
  EXPECT_EQ(trimWhiteSpace("\u0085x\u200B"), "\u0085x\u200B");  // NEL and zero-width space are not white space
  EXPECT_TRUE(isBlank(" \u3000\t"));
  EXPECT_FALSE(isBlank(" . "));
}

}  // namespace
}  // namespace fendix
