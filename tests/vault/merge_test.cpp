/*
 * Checks how two versions of a vault are merged and when two states count as the same. Records are
 * matched by id, the later stamp wins, and a tie keeps the record met first, local before remote.
 * Stamps are short texts such as "T2", enough because they are compared as strings. Hand-made
 * cases fix each rule, then random lists are merged both by mergeStoreStates and by a plain
 * reference, and the sameAsRemote flag is held against sameStoreState.
 */
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "tests/support/make_transaction.h"
#include "vault/merge.h"

namespace fendix {
namespace {

using test::make;
using test::Tx;

Transaction tx(const std::string& id, const std::string& updatedAt, const std::string& deletedAt = "",
               double montant = 0) {
  Transaction t = make(Tx{.id = id, .montant = montant, .updatedAt = updatedAt});
  // An empty deletedAt leaves the field absent instead of setting it to "", which matters to the
  // tests that ask has(kDeletedAt).
  if (!deletedAt.empty()) t.setDeletedAt(deletedAt);
  return t;
}

// Puts order, ids and times into one comparable text such as "a@T1 b@T5 ". Amounts are not in it,
// so tests that care which record won check montant apart.
std::string idsOf(const std::vector<Transaction>& list) {
  std::string out;
  for (const Transaction& t : list) out += t.id + "@" + std::string(effectiveTime(t)) + " ";
  return out;
}

TEST(EffectiveTime, IsTheLaterOfTheTwoStamps) {
  EXPECT_EQ(effectiveTime(tx("a", "T2")), "T2");
  EXPECT_EQ(effectiveTime(tx("a", "T2", "T3")), "T3");
  EXPECT_EQ(effectiveTime(tx("a", "T3", "T2")), "T3");
  EXPECT_EQ(effectiveTime(tx("a", "T2", "T2")), "T2");
  // A record without updatedAt falls back on its deletion stamp alone.
  EXPECT_EQ(effectiveTime(transactionFromJson(json::parse(R"({"id":"a","deletedAt":"T1"})"))), "T1");
}

TEST(MergeTransactions, KeepsLocalOrderThenRemoteOnlyAndTheLaterRecord) {
  std::vector<Transaction> local{tx("a", "T1"), tx("b", "T5"), tx("c", "T3")};
  std::vector<Transaction> remote{tx("d", "T1"), tx("c", "T4", "", 7), tx("b", "T2"), tx("e", "T9")};
  std::vector<Transaction> merged = mergeTransactions(local, remote);
  // "b" stays local as T5 beats T2; "c" goes to the remote as T4 beats T3, but keeps its third
  // place; "d" and "e" exist only remotely and follow in remote order.
  EXPECT_EQ(idsOf(merged), "a@T1 b@T5 c@T4 d@T1 e@T9 ");
  EXPECT_EQ(merged[2].montant, 7);  // the remote record took the local one's place
}

TEST(MergeTransactions, TiesKeepTheRecordMetFirst) {
  std::vector<Transaction> merged = mergeTransactions({tx("a", "T1", "", 1)}, {tx("a", "T1", "", 2)});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].montant, 1);
  // Repeated ids inside one side collapse the same way, at the first one's place.
  merged = mergeTransactions({tx("a", "T1", "", 1), tx("b", "T1"), tx("a", "T2", "", 2), tx("a", "T2", "", 3)}, {});
  // "a" goes from T1 to T2 with amount 2; the last "a", also T2, is not later and so changes
  // nothing.
  EXPECT_EQ(idsOf(merged), "a@T2 b@T1 ");
  EXPECT_EQ(merged[0].montant, 2);
  merged = mergeTransactions({}, {tx("x", "T1", "", 1), tx("x", "T3", "", 3), tx("x", "T2", "", 2)});
  EXPECT_EQ(merged.size(), 1u);
  // T3 replaces T1, then T2 comes too late to replace T3: the latest stamp wins, not the last
  // position.
  EXPECT_EQ(merged[0].montant, 3);
}

TEST(MergeTransactions, DeletionAgainstAChangeGoesToTheLaterOne) {
  // Removed at T2 on one device, changed at T3 on another: it comes back with the change.
  std::vector<Transaction> merged = mergeTransactions({tx("a", "T2", "T2")}, {tx("a", "T3", "", 5)});
  // The winning record replaces the other whole, so the deletion mark goes with the loser instead
  // of being carried over.
  EXPECT_FALSE(merged[0].has(Transaction::kDeletedAt));
  EXPECT_EQ(merged[0].montant, 5);
  // Removed at T4, later than the change: it stays removed, on either side.
  EXPECT_TRUE(mergeTransactions({tx("a", "T4", "T4")}, {tx("a", "T3")})[0].has(Transaction::kDeletedAt));
  EXPECT_TRUE(mergeTransactions({tx("a", "T3")}, {tx("a", "T4", "T4")})[0].has(Transaction::kDeletedAt));
}

// The merge as the rule says it, with a plain map, to check the fast one against.
std::vector<Transaction> referenceMerge(const std::vector<Transaction>& local, const std::vector<Transaction>& remote) {
  std::vector<Transaction> kept;
  // Maps an id to its index in kept; an index stays valid when the vector grows, where a pointer
  // might not.
  std::unordered_map<std::string, std::size_t> at;
  // Local goes first, which gives both the output order and the winner of a tie.
  for (const auto* side : {&local, &remote}) {
    for (const Transaction& t : *side) {
      // kept.size() is the index the record gets if it is pushed next. For an id already met,
      // try_emplace leaves the old index alone.
      auto [it, added] = at.try_emplace(t.id, kept.size());
      if (added)
        kept.push_back(t);
      else if (effectiveTime(t) > effectiveTime(kept[it->second]))
        kept[it->second] = t;
    }
  }
  return kept;
}

TEST(MergeStoreStates, AgreesWithTheRuleAndWithSameStoreStateOnRandomLists) {
  // The fixed seed makes a failing round repeat exactly.
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; ++round) {
    auto randomList = [&](int n) {
      std::vector<Transaction> list;
      for (int i = 0; i < n; ++i) {
        // Up to nine records drawn from twelve ids and four stamps make repeated ids and equal
        // stamps frequent, inside one list and across the two.
        std::string id = "id" + std::to_string(rng() % 12);
        std::string updated = "T" + std::to_string(rng() % 4);
        // About a quarter of the records are deleted, at T0 to T4, so a deletion may come before,
        // with or after the change, which stops at T3.
        std::string deleted = rng() % 4 == 0 ? "T" + std::to_string(rng() % 5) : "";
        list.push_back(tx(id, updated, deleted, static_cast<double>(rng() % 100)));
      }
      return list;
    };
    StoreState local, remote;
    local.transactions = randomList(static_cast<int>(rng() % 10));
    // Two independent random lists would seldom merge into the same state as the remote; copying
    // the local one every third round exercises a true flag. The swap below then changes the order
    // alone.
    remote.transactions = round % 3 == 0 ? local.transactions : randomList(static_cast<int>(rng() % 10));
    if (round % 3 == 0 && !remote.transactions.empty() && rng() % 2) std::swap(remote.transactions.front(), remote.transactions.back());

    std::vector<Transaction> expected = referenceMerge(local.transactions, remote.transactions);
    StateMerge merge = mergeStoreStates(local, remote);
    ASSERT_EQ(idsOf(merge.merged.transactions), idsOf(expected)) << round;
    // The texts matched just above, so both lists have the same length and the index stays in
    // range.
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(merge.merged.transactions[i].montant, expected[i].montant);
    ASSERT_EQ(merge.sameAsRemote, sameStoreState(merge.merged, remote)) << round << ": " << idsOf(remote.transactions);
  }
}

TEST(SameStoreState, ComparesIdsStampsHashesAndFindingsOnly) {
  StoreState a;
  a.transactions = {tx("a", "T1", "", 1), tx("b", "T2")};
  a.importedHashes = json::Array{"h1", "h2"};
  a.reconcile = {ReconcileItem{"s:h", "missing-app", std::nullopt, std::nullopt, "T1", std::nullopt, {}}};
  StoreState b = a;
  // Amount 99 against 1 goes unnoticed because the stamps agree: a changed record counts as
  // different only through its stamp.
  b.transactions = {tx("b", "T2"), tx("a", "T1", "", 99)};  // other order, other content
  b.importedHashes = json::Array{"h2", "h1"};
  b.meta.storeId = "other";
  b.version = 2;
  EXPECT_TRUE(sameStoreState(a, b));

  // Each check starts again from a copy of b, so one difference at a time decides the answer.
  StoreState c = b;
  c.transactions[0] = tx("b", "T2", "T3");
  EXPECT_FALSE(sameStoreState(a, c));
  c = b;
  c.transactions.pop_back();
  EXPECT_FALSE(sameStoreState(a, c));
  c = b;
  c.configUpdatedAt = "T9";
  EXPECT_FALSE(sameStoreState(a, c));
  c = b;
  c.importedHashes = json::Array{"h1", "h3"};
  EXPECT_FALSE(sameStoreState(a, c));
  c = b;
  c.reconcile[0].resolvedAt = "";  // an empty resolvedAt counts as missing
  EXPECT_TRUE(sameStoreState(a, c));
  c.reconcile[0].resolvedAt = "T4";
  EXPECT_FALSE(sameStoreState(a, c));
}

TEST(MergeStoreStates, ConfigurationHashesMetaAndFindings) {
  StoreState local, remote;
  local.config = BudgetConfig{json::parse(R"({"cibles":{"Besoin":60},"extra":1})")};
  local.configUpdatedAt = "T2";
  remote.config = BudgetConfig{json::parse(R"({"cibles":{"Besoin":40}})")};
  remote.configUpdatedAt = "T2";
  // "x" is repeated locally and "y" is on both sides; the merged list keeps each once, local ones
  // first: x, y, then z, w.
  local.importedHashes = json::Array{"x", "y", "x"};
  remote.importedHashes = json::Array{"z", "y", "w"};
  local.meta = StoreMeta{"", "T0", "local-device", "T0", {}};
  remote.meta = StoreMeta{"store", "T0", "other", "T1", {}};
  local.reconcile = {ReconcileItem{"s:h", "missing-app", std::nullopt, std::nullopt, "T3", std::nullopt, {}}};
  remote.reconcile = {ReconcileItem{"s:h", "missing-app", std::nullopt, std::nullopt, "T1", "T1", {}},
                      ReconcileItem{"b:t", "missing-bank", std::nullopt, "t", "T1", std::nullopt, {}}};

  StateMerge m = mergeStoreStates(local, remote);
  // Equal stamps: the local targets, and only the targets.
  EXPECT_EQ(json::write(m.merged.config.value), "{\n  \"cibles\": {\n    \"Besoin\": 60\n  }\n}");
  EXPECT_EQ(m.merged.configUpdatedAt, "T2");
  EXPECT_EQ(json::Value(m.merged.importedHashes), json::Value(json::Array{"x", "y", "z", "w"}));
  // The local storeId is empty, so the remote one is taken.
  EXPECT_EQ(m.merged.meta.storeId, "store");
  ASSERT_EQ(m.merged.reconcile.size(), 2u);
  // The local finding is later (T3 against T1) and wins, yet it takes over the remote's
  // resolvedAt.
  EXPECT_EQ(m.merged.reconcile[0].updatedAt, "T3");
  EXPECT_EQ(m.merged.reconcile[0].resolvedAt, "T1");  // resolved on either side stays resolved
  EXPECT_FALSE(m.sameAsRemote);

  remote.configUpdatedAt = "T3";
  // With T3 against T2 the remote configuration is now the later one, so its target 40 replaces
  // 60.
  EXPECT_EQ(mergeStoreStates(local, remote).merged.config.target("Besoin"), 40);
  remote.meta.storeId = "";
  EXPECT_EQ(mergeStoreStates(local, remote).merged.meta.lastDevice, "local-device");
}

TEST(MergeStoreStates, NothingNewMeansTheSameState) {
  StoreState remote;
  remote.transactions = {tx("a", "T1"), tx("b", "T2", "T2")};
  remote.configUpdatedAt = "T1";
  StoreState local = remote;
  // Setting the amount leaves updatedAt as it was, so the local copy wins the tie with 42 while
  // sameAsRemote stays true. An edit meant to count as new has to raise the stamp as well.
  local.transactions[0].setMontant(42);  // same stamp, other content: local kept, still the same
  StateMerge m = mergeStoreStates(local, remote);
  EXPECT_TRUE(m.sameAsRemote);
  EXPECT_EQ(m.merged.transactions[0].montant, 42);
}

}  // namespace
}  // namespace fendix
