// The matching passes on compact inputs, against the rules written as plain loops: lines
// in any order of days (the passes remember where each amount's last search ended), and
// day numbers against the calendar.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/cycles.h"
#include "statement/reconcile_match.h"

namespace fendix {
namespace {

MatchResult plainGreedy(const std::vector<MatchInput>& lines, const std::vector<MatchInput>& txs) {
  MatchResult r;
  r.lineMatched.assign(lines.size(), false);
  r.transactionMatched.assign(txs.size(), false);
  auto within = [](const MatchInput& a, const MatchInput& b, std::int64_t days) {
    return a.day != kNoDay && b.day != kNoDay && std::abs(a.day - b.day) <= days;
  };
  for (std::size_t l = 0; l < lines.size(); ++l)
    for (std::size_t t = 0; t < txs.size(); ++t)
      if (!r.transactionMatched[t] && txs[t].montant == lines[l].montant && within(lines[l], txs[t], 4)) {
        r.lineMatched[l] = r.transactionMatched[t] = true;
        break;
      }
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (r.lineMatched[l]) continue;
    double a = lines[l].montant;
    for (std::size_t t = 0; t < txs.size(); ++t) {
      double b = txs[t].montant;
      if (r.transactionMatched[t] || (a >= 0) != (b >= 0) || !within(lines[l], txs[t], 2)) continue;
      if (!(std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b)) <= 0.2)) continue;
      r.lineMatched[l] = r.transactionMatched[t] = true;
      r.nearPairs.emplace_back(static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(t));
      break;
    }
  }
  return r;
}

TEST(MatchGreedy, LinesInAnyDayOrderMatchAsThePlainLoops) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const double amounts[] = {-10, -12, -9, 10, 11, 0, -850, 2500};
  for (int round = 0; round < 400; ++round) {
    // Few amounts over a long span of days: many runs per amount, and lines that go
    // back in time as often as forward.
    const int span = 1 + pick(400);
    auto input = [&] {
      MatchInput m{amounts[pick(static_cast<int>(std::size(amounts)))], 1000 + pick(span)};
      if (pick(20) == 0) m.day = kNoDay;
      return m;
    };
    std::vector<MatchInput> lines(static_cast<std::size_t>(pick(120))), txs(static_cast<std::size_t>(pick(150)));
    std::generate(lines.begin(), lines.end(), input);
    std::generate(txs.begin(), txs.end(), input);
    if (pick(2) == 0)  // mostly in date order, as a check gives them
      std::stable_sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.day < b.day; });
    MatchResult got = matchGreedy(lines, txs), want = plainGreedy(lines, txs);
    ASSERT_EQ(got.lineMatched, want.lineMatched) << "round " << round;
    ASSERT_EQ(got.transactionMatched, want.transactionMatched) << "round " << round;
    ASSERT_EQ(got.nearPairs, want.nearPairs) << "round " << round;
  }
}

TEST(DayNumber, CountsCalendarDaysAsDayDistanceDoes) {
  const char* dates[] = {"0000-01-01", "0000-02-29", "0000-03-01", "0001-01-01", "1900-02-28", "1900-03-01",
                         "1941-09-01", "2000-02-29", "2024-02-29", "2024-03-05T10:00", "2024-12-31", "9999-12-31"};
  for (const char* d : dates) EXPECT_EQ(dayNumber(d), *dayDistance(d, "0000-01-01")) << d;
  for (const char* d : {"2023-02-29", "1900-02-29", "2024-04-31", "2024-13-01", "2024-00-10", "2024-03-00",
                        "2024-3-05", "2024-03-0x", "", "2024-03"})
    EXPECT_EQ(dayNumber(d), kNoDay) << d;
}

}  // namespace
}  // namespace fendix
