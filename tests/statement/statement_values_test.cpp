/*
 * Pins down how the text of a statement cell becomes a date, an amount or part of a line's hash.
 * Most tests are tables of input and expected result, where null or nullopt means that the cell is
 * refused. One test with random numbers compares two ways of writing the same amount instead of
 * listing results. Doubles are compared exactly, because rounding to cents must end on the very
 * same value whatever the route.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "statement/statement_amount.h"
#include "statement/statement_date.h"
#include "statement/statement_line.h"

namespace fendix {
namespace {

// Dates stay text in year-month-day order. Day-first cells are reordered and padded, so "5.3.2024"
// gives "2024-03-05", and a two-digit year gets 20 in front. Year-first cells are copied without
// checking month or day.
TEST(ParseStatementDate, Forms) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-05", "2024-03-05"},
      {" 2024-03-05T10:15:00 ", "2024-03-05"},
      {"2024-03-05 10:15", "2024-03-05"},
      {"2024-03-05\u00A0x", "2024-03-05"},
      {"2024-13-45", "2024-13-45"},  // year first: taken as written
      {"31/12/24", "2024-12-31"},
      {"5.3.2024", "2024-03-05"},
      {"03/04/2024", "2024-04-03"},  // day first
      {"1-2.999", "999-02-01"},      // three-digit years stay as written
      {"12/31/2024", nullptr},       // month 31
      {"00/01/2024", nullptr},
      {"32/01/2024", nullptr},
      {"1/1/2", nullptr},
      {"1/1/20245", nullptr},
      {"123/1/2024", nullptr},
      {"2024-03-05x", nullptr},
      {"2024/03/05", nullptr},
      {"05/03/2024 10:00", nullptr},
      {"", nullptr},
      {"\uFF11/1/2024", nullptr},  // only ASCII digits
  };
  for (const auto& [cell, date] : cases) {
    auto got = parseStatementDate(cell);
    // A null expectation means refusal. Reading *got in the last message is fine, because it is
    // evaluated only when the check failed, and then got holds a value.
    if (date)
      EXPECT_EQ(got, std::optional<std::string>(date)) << cell;
    else
      EXPECT_FALSE(got) << cell << " gave " << *got;
  }
}

// A comma before one or two digits is a decimal mark ("-12,5"), but before three it separates
// thousands ("1,234" is 1234). A lone point stays a decimal mark, so "1.234" rounds to 1.23.
TEST(ParseStatementAmount, Forms) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1 234,56", 1234.56},
      {"-12,5", -12.5},
      {"1.234,56", 1234.56},
      {"1,234.56", 1234.56},
      {"1,234", 1234},
      {"1.234", 1.23},
      {"+45,00", 45},
      {"12,50 €", std::nullopt},
      {"2.675", 2.67},  // a little under 2.675 in binary
      {"0.125", 0.13},  // exactly half a cent: away from zero
      {"-0.125", -0.13},
      {"1.005", 1.0},
      {"-1\u00A0234,5", -1234.5},
      {"2\u202F500", 2500},
      {"1,234,56", std::nullopt},  // only the first comma becomes the point
      {"1.2.3", std::nullopt},
      {"1e3", 1000},
      {"1,5e2", 1500},  // not a decimal comma: commas are dropped
      {".5", 0.5},
      {"5.", 5},
      {",", 0},  // nothing left: 0
      {"-", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {"Infinity", std::nullopt},
      {"1e400", std::nullopt},  // beyond a double: unreadable rather than infinite
      {"1e-400", 0},
      {"123456789012345.678", 123456789012345.67},
      {"99999999999999999999", 1e20},
  };
  // Comparing optionals keeps a cell read as 0, such as ",", apart from a refused one.
  for (const auto& [cell, amount] : cases) EXPECT_EQ(parseStatementAmount(cell), amount) << cell;
}

// The common French form ("-1 234,56") read as the same number written with a decimal
// point, which takes the general route.
TEST(ParseStatementAmount, FrenchFormReadsAsTheSameNumberWithAPoint) {
  // The fixed seed gives the same 20000 pairs on each run, so a failure can be repeated.
  std::mt19937_64 rng(3);
  for (int k = 0; k < 20000; ++k) {
    // Odd rounds stay below 1000 and even ones go up to twelve digits. With two decimals that is
    // at most fourteen digits, which a double can tell apart.
    std::uint64_t whole = rng() % (k % 2 ? 1000 : 1000000000000ULL);
    int decimals = static_cast<int>(rng() % 3);
    std::uint64_t fraction = decimals == 0 ? 0 : rng() % (decimals == 1 ? 10 : 100);
    std::string sign = rng() % 3 == 0 ? "-" : rng() % 5 == 0 ? "+" : "";
    std::string digits = std::to_string(whole);
    if (rng() % 7 == 0) digits = "0" + digits;  // a leading zero
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // Spaces fall on groups of three counted from the right, but each may be left out: 1234567
      // can become "1 234567".
      if (i > 0 && (digits.size() - i) % 3 == 0 && rng() % 2) grouped += ' ';
      grouped += digits[i];
    }
    // The fraction is padded to its width, since 5 with two decimals must read ",05" and not ",5".
    std::string frac = decimals == 0 ? "" : std::to_string(fraction);
    while (static_cast<int>(frac.size()) < decimals) frac = "0" + frac;
    std::string french = sign + grouped + (decimals ? "," + frac : "");
    std::string point = sign + digits + (decimals ? "." + frac : "");
    auto a = parseStatementAmount(french), b = parseStatementAmount(point);
    // Stops before the dereferences below if either form was refused.
    ASSERT_TRUE(a && b) << french;
    ASSERT_EQ(*a, *b) << french << " / " << point;
    // -0 equals 0 in the check above, so the sign of "-0,00" needs its own comparison.
    ASSERT_EQ(std::signbit(*a), std::signbit(*b)) << french;
  }
}

// 1.005 is stored slightly below its written value and goes down, while 0.005 is stored slightly
// above and goes up. The two largest values must come back unchanged.
TEST(RoundToCents, DecidesOnTheExactBinaryValue) {
  const std::pair<double, double> cases[] = {
      {1.005, 1.0},  {1.015, 1.01},   {0.125, 0.13},       {-0.125, -0.13},   {0.004999, 0},
      {0.005, 0.01}, {1e300, 1e300},  {4503599627370495.5, 4503599627370495.5},
  };
  for (const auto& [x, rounded] : cases) EXPECT_EQ(roundToCents(x), rounded) << x;
  // NaN is not equal to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(roundToCents(std::numeric_limits<double>::quiet_NaN())));
}

// The hash is readable text: date, amount with two decimals and lowered label, joined by "|".
// Lowering goes beyond ASCII, and "İ" becomes two code points. Large amounts are written out
// without an exponent.
TEST(StatementLineHash, DateTwoDecimalsLowerCaseLabel) {
  EXPECT_EQ(statementLineHash("2024-03-05", -12.5, "CB Carrefour"), "2024-03-05|-12.50|cb carrefour");
  EXPECT_EQ(statementLineHash("2024-03-05", 1234.005, "ÉTÉ İ"), "2024-03-05|1234.01|été i\u0307");
  EXPECT_EQ(statementLineHash("2024-03-05", 0.1 + 0.2, ""), "2024-03-05|0.30|");
  EXPECT_EQ(statementLineHash("d", 1e21, "x"), "d|1000000000000000000000.00|x");
  // The sign stays even when the digits round to zero.
  EXPECT_EQ(twoDecimals(-0.001), "-0.00");
  EXPECT_EQ(twoDecimals(7), "7.00");
}

// These checks look at shape and do not agree with the parsers everywhere: "2024-03-05whatever"
// looks like a date though the parser refuses "2024-03-05x", and "1e3" does not look like an
// amount though it parses to 1000.
TEST(CellShapes, DateLikeAndAmountLike) {
  for (const char* s : {"2024-03-05", "2024-03-05whatever", "1/2/24", "31.12.2024", " 1-1-1999 "})
    EXPECT_TRUE(isDateLike(s)) << s;
  for (const char* s : {"2024-3-05", "1/2/2", "1/2/24 x", "", "32/13/9999x"}) EXPECT_FALSE(isDateLike(s)) << s;
  for (const char* s : {"0", "-1 234,56", "+1.2.3,,", "12\u00A0000"}) EXPECT_TRUE(isAmountLike(s)) << s;
  for (const char* s : {"", "-", ",5", "12 €", "1e3", "+-1"}) EXPECT_FALSE(isAmountLike(s)) << s;
}

}  // namespace
}  // namespace fendix
