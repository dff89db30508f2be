// The indexed engine against the plain nested-loop form of the same rules, over many
// random statements and ledgers crowded with ties, near amounts and odd dates.

#include <gtest/gtest.h>

#include <random>

#include "statement/reconcile.h"
#include "tests/support/make_transaction.h"
#include "tests/support/reconcile_reference.h"

namespace fendix {
namespace {

struct Case {
  std::vector<StatementLine> lines;
  std::vector<Transaction> transactions;
  DateRange range;
};

// Draws from small pools so that equal dates, labels and amounts meet often, which is where two
// engines could choose differently.
Case randomCase(std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  static const char* odd[] = {"2024-02-31", "2024-03-0x", "2024-03-05T10:00", "2024-3-05", "2024-03-05a",
                              "2024-03-05B", "", "2024-13-45", "2024-02-29"};
  static const char* labels[] = {"Café", "cafe", "CAFÉ", "b", "B", "", "Loyer", "é"};
  static const double amounts[] = {-10, -10.5, -12, -8, -8.01, 0, 10, 12, 9.99, -0.01, 100, 80, 125, -100, -125};
  auto date = [&] {
    // One date in eight is malformed, impossible or unusual; the others are real days from 1
    // February to 28 March.
    if (pick(8) == 0) return std::string(odd[pick(std::size(odd))]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "2024-%02d-%02d", 2 + static_cast<int>(pick(2)), 1 + static_cast<int>(pick(28)));
    return std::string(buf);
  };
  auto amount = [&] {
    // A quarter of the amounts are any cent value from -20.00 to 20.00.
    if (pick(4) == 0) return static_cast<double>(static_cast<int>(pick(4001)) - 2000) / 100;
    return amounts[pick(std::size(amounts))];
  };
  Case c;
  // The usual range leaves out some generated days at both ends. The other ends on a day that does
  // not exist and sorts after every date generated here.
  c.range = pick(5) == 0 ? DateRange{"2024-02-01", "2024-13-99"} : DateRange{"2024-02-10", "2024-03-20"};
  std::size_t lineCount = pick(40), txCount = pick(50);
  for (std::size_t i = 0; i < lineCount; ++i) {
    double m = amount();
    // Ledger amounts get no such change, so transactions of 0 do occur.
    if (m == 0) m = 1;  // lines are never 0
    std::string d = date(), label = labels[pick(std::size(labels))];
    c.lines.push_back({d, m, label, statementLineHash(d, m, label)});
  }
  for (std::size_t i = 0; i < txCount; ++i) {
    Transaction t = test::make({.id = "t" + std::to_string(pick(txCount + 1)),  // duplicate ids happen
                                .date = date(), .montant = amount()});
    if (pick(10) == 0) t.setDeletedAt("2024-04-01T00:00:00.000Z");
    c.transactions.push_back(std::move(t));
  }
  return c;
}

TEST(ReconcileEquivalence, IndexedEngineGivesTheNestedLoopFindings) {
  const Collation collation("fr");
  std::size_t findings = 0, diffs = 0;
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    // A fresh generator per seed lets a failing case be replayed alone from the seed in the
    // message.
    std::mt19937 rng(seed);
    Case c = randomCase(rng);
    // Both engines get the same "now" and collation, so any difference comes from the matching.
    auto expected = test::referenceReconcile(c.lines, c.transactions, c.range, "now", collation);
    auto got = reconcileStatement(c.lines, c.transactions, c.range, "now", collation);
    ASSERT_EQ(got, expected) << "seed " << seed;
    findings += got.size();
    for (const ReconcileItem& i : got) diffs += i.type == kAmountDiff;
  }
  // The cases do reach every kind of finding.
  EXPECT_GT(diffs, 1000u);
  // Two empty results would also be equal; this floor asks for more than six findings per case on
  // average.
  EXPECT_GT(findings, 20000u);
}

}  // namespace
}  // namespace fendix
