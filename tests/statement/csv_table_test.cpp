#include <gtest/gtest.h>

#include "statement/csv_table.h"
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

TEST(DecodeStatementBytes, BomDroppedInvalidBytesReplaced) {
  EXPECT_EQ(decodeStatementBytes("\xEF\xBB\xBF" "a;b"), "a;b");
  EXPECT_EQ(decodeStatementBytes("\xEF\xBB\xBF\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");  // only one mark
  EXPECT_EQ(decodeStatementBytes("Libell\xE9;x"), "Libell\uFFFD;x");
  EXPECT_EQ(decodeStatementBytes("\xC0\xAF"), "\uFFFD\uFFFD");  // overlong form
  EXPECT_EQ(decodeStatementBytes("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(decodeStatementBytes(std::string("a\0b", 3)), std::string("a\0b", 3));
  std::string valid = "ok \u00E9\u20AC\U0001F600 and some more ASCII to pass a word boundary";
  EXPECT_EQ(decodeStatementBytes(valid), valid);
}

TEST(TrimWhiteSpace, JavaScriptWhiteSpaceSet) {
  EXPECT_EQ(trimWhiteSpace("\t\n\v\f\r \u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\uFEFFx\uFEFF "), "x");
  EXPECT_EQ(trimWhiteSpace("\u0085x\u200B"), "\u0085x\u200B");  // NEL and zero-width space are not white space
  EXPECT_TRUE(isBlank(" \u3000\t"));
  EXPECT_FALSE(isBlank(" . "));
}

}  // namespace
}  // namespace fendix
