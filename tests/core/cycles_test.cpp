/*
 * Checks the calendar rules: which cycle a date belongs to, how cycle labels sort, how far apart
 * two dates are and what today's date looks like. A label is a year and a lower-case French month
 * name, and its order key is read back from that text. Malformed input gives an empty label, a low
 * key or no distance.
 */
#include <gtest/gtest.h>

#include "core/cycles.h"

namespace fendix {
namespace {

TEST(CycleLabel, TwentySeventhStartsTheNextMonthsCycle) {
  // Only the shape and the ranges 1 to 12 and 1 to 31 are checked, so "2024-02-31" still gets a
  // label, whereas dayDistance refuses such a day.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-26", "2024 mars"},    {"2024-03-27", "2024 avril"},   {"2024-12-27", "2025 janvier"},
      {"2025-01-31", "2025 février"}, {"2024-02-29", "2024 mars"},    {"2023-12-27", "2024 janvier"},
      {"2023-12-26", "2023 décembre"}, {"2024-07-27", "2024 août"},   {"2024-02-31", "2024 mars"},
      {"", ""},                        {"2024-13-01", ""},             {"2024-00-10", ""},
      {"2024-03-00", ""},              {"2024-3-1", ""},               {"2024-03-32", ""},
      {"2024-03-01T00:00", ""},        {"abcd-ef-gh", ""},
  };
  for (const auto& [date, label] : cases) EXPECT_EQ(cycleLabel(date), label) << date;
}

TEST(CycleOrder, YearTimesHundredPlusMonth) {
  EXPECT_EQ(cycleOrderKey("2024 mars"), 202403);
  EXPECT_GT(cycleOrderKey("2024 janvier"), cycleOrderKey("2023 décembre"));
  // An unknown month counts as 0, which puts the label before January of its year.
  EXPECT_EQ(cycleOrderKey("2024 Mars"), 202400);
  EXPECT_EQ(cycleOrderKey("Vacances"), 0);
}

TEST(ListCycles, DistinctNonEmptyNewestFirst) {
  std::vector<Transaction> list(6);
  const char* cycles[] = {"2024 février", "2024 mars", "", "2024 février", "2023 décembre", "2024 mars"};
  for (int i = 0; i < 6; ++i) list[i].setCycle(cycles[i]);
  list[5].setDeletedAt("x");
  EXPECT_EQ(listCycles(list), (std::vector<std::string>{"2024 mars", "2024 février", "2023 décembre"}));
}

TEST(DayDistance, WholeUtcDays) {
  EXPECT_EQ(dayDistance("2024-03-01", "2024-02-28"), 2);
  // Counted in local time, this day has only 23 hours where clocks go forward on 31 March; UTC
  // days avoid that.
  EXPECT_EQ(dayDistance("2024-03-31", "2024-04-01"), 1);
  EXPECT_EQ(dayDistance("2024-04-01T10:00", "2024-03-31"), 1);
  EXPECT_EQ(dayDistance("2023-12-30", "2024-01-02"), 3);
  // Days past their month's end are no dates: never a distance, so never matched.
  EXPECT_FALSE(dayDistance("2024-02-30", "2024-03-01"));
  EXPECT_FALSE(dayDistance("2024-03-01", "2024-04-31"));
  EXPECT_FALSE(dayDistance("2023-02-29", "2023-02-28"));
  EXPECT_EQ(dayDistance("2024-02-29", "2024-03-01"), 1);
  EXPECT_EQ(dayDistance("2000-02-29", "2000-03-01"), 1);
  // 1900 is no leap year, 2000 is: centuries need to be divisible by 400.
  EXPECT_FALSE(dayDistance("1900-02-29", "1900-03-01"));
  EXPECT_FALSE(dayDistance("", "2024-01-01"));
  EXPECT_FALSE(dayDistance("2024-13-01", "2024-01-01"));
}

TEST(TodayDate, LocalCalendarDate) {
  std::string today = todayDate();
  EXPECT_EQ(today.size(), 10u);
  EXPECT_FALSE(cycleLabel(today).empty());
}

}  // namespace
}  // namespace fendix
