#include <gtest/gtest.h>

#include "core/typed_amount.h"

namespace fendix {
namespace {

// Whatever the keyboard, a comma or a point followed by one or two digits at the end is
// the decimal mark, thousands may be grouped, and a text that could mean two amounts is
// refused rather than guessed.
TEST(ReadAmount, ReadsTheUsualFormsAndRefusesTheRest) {
  using Sign = TypedAmount::Sign;
  struct Case {
    const char* text;
    std::int64_t cents;  // -1: refused
    Sign sign = Sign::None;
  };
  const Case cases[] = {
      {"12,50", 1250},
      {"12.50", 1250},
      {"12,5", 1250},
      {"0,05", 5},
      {"1250", 125000},
      {"0", 0},
      {"-12,5", 1250, Sign::Minus},
      {"+12,5", 1250, Sign::Plus},
      {"\u221212,50", 1250, Sign::Minus},  // as the dashboard writes a minus
      {"  12,50\t", 1250},
      {"1 250,50", 125050},
      {"1\u00A0250,50", 125050},
      {"1\u202F250,50", 125050},
      {"1 250", 125000},
      {"-1 234 567,89", 123456789, Sign::Minus},
      {"1.250,00", 125000},
      {"1,250.00", 125000},
      {"1,250,000.5", 125000050},
      {"1 250.5", 125050},
      {"999999999999,99", 99999999999999},

      {"12,505", -1},
      {"1.2.3", -1},
      {"12,5,0", -1},
      {"1,250", -1},  // 1,25 € or 1 250 €?
      {"1.250", -1},
      {"1.250.000", -1},
      {"1.250.00", -1},
      {"1,250,00", -1},
      {"1 250.000,00", -1},  // two kinds of grouping
      {"12 50", -1},
      {"1250 000", -1},
      {"12,", -1},
      {",50", -1},
      {"12,50 €", -1},
      {"12e3", -1},
      {"abc", -1},
      {"12a", -1},
      {"1\t250", -1},
      {"", -1},
      {"   ", -1},
      {"-", -1},
      {"+-12", -1},
      {"--12", -1},
      {"1000000000000", -1},
      {"99999999999999999999999", -1},
  };
  for (const Case& c : cases) {
    std::optional<TypedAmount> read = readAmount(c.text);
    if (c.cents < 0) {
      EXPECT_FALSE(read) << c.text << " read as " << read->cents;
      continue;
    }
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->cents, c.cents) << c.text;
    EXPECT_EQ(read->sign, c.sign) << c.text;
  }
}

TEST(ReadAmount, EurosAreTheNearestDoubleOfTheCents) {
  EXPECT_EQ(readAmount("12,50")->euros(), 12.5);
  EXPECT_EQ(readAmount("-0,1")->euros(), -0.1);
  EXPECT_EQ(readAmount("+19.99")->euros(), 19.99);
  EXPECT_EQ(readAmount("1.234.567,89")->euros(), 1234567.89);
}

}  // namespace
}  // namespace fendix
