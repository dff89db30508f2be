/*
 * Pins the rounding and sign rules of three amount formatters, which differ on purpose-built
 * halves: -2.5 becomes -2 € in formatEuros but 3 € with a minus in formatSignedEuros.
 */
#include <gtest/gtest.h>

#include "core/money_format.h"

namespace fendix {
namespace {

// U+202F between digit groups, U+2212 as the signed form's minus.
const std::string NNBSP = "\u202F";
const std::string MINUS = "\u2212";

TEST(FormatMoney, TwoDecimalsHalvesAwayFromZeroOnTheExactValue) {
  // The stored double decides. 0.125 is exact, so it is a true half and goes to 0,13; 1.005 and
  // 2.675 are stored slightly below and go down. -0.001 rounds to zero and loses its sign.
  const std::pair<double, std::string> cases[] = {
      {-1234.5, "-1" + NNBSP + "234,50 €"},
      {1.005, "1,00 €"},
      {0.125, "0,13 €"},
      {-0.125, "-0,13 €"},
      {0, "0,00 €"},
      {-0.001, "0,00 €"},
      {999.995, "1" + NNBSP + "000,00 €"},  // 999.995 is a little above: rounds up
      {1234567.891, "1" + NNBSP + "234" + NNBSP + "567,89 €"},
      {0.29, "0,29 €"},
      {-45.2, "-45,20 €"},
      {2.675, "2,67 €"},
      {1e12 + 0.005, "1" + NNBSP + "000" + NNBSP + "000" + NNBSP + "000" + NNBSP + "000,01 €"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(formatMoney(x), text) << x;
}

TEST(FormatEuros, WholeEurosHalvesUp) {
  // A half goes towards positive infinity, so 2.5 gives 3 and -2.5 gives -2.
  const std::pair<double, std::string> cases[] = {
      {2.5, "3 €"},   {-2.5, "-2 €"}, {2000, "2" + NNBSP + "000 €"}, {0.4, "0 €"},
      {-0.4, "0 €"},  {1234.49, "1" + NNBSP + "234 €"}, {-1500.6, "-1" + NNBSP + "501 €"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(formatEuros(x), text) << x;
}

TEST(FormatSignedEuros, SignFromTheUnroundedValue) {
  // The size is rounded and the sign added afterwards, so -0.4 keeps its minus on a zero.
  const std::pair<double, std::string> cases[] = {
      {0, "+0 €"},          {-0.4, MINUS + "0 €"},  {-2.5, MINUS + "3 €"},
      {300, "+300 €"},      {-400, MINUS + "400 €"}, {12345.5, "+12" + NNBSP + "346 €"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(formatSignedEuros(x), text) << x;
}

}  // namespace
}  // namespace fendix
