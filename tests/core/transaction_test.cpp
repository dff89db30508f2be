#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <span>

#include "core/ledger_snapshot.h"
#include "core/new_id.h"
#include "core/transaction.h"

namespace fendix {
namespace {

std::string rewrite(const std::string& text) {
  std::string out;
  appendTransaction(out, transactionFromJson(json::parse(text)), 0);
  return out;
}

// Unknown members, wrong-typed values, odd member order and non-objects come back as they came.
TEST(Transaction, WritesBackWhatItDoesNotUnderstand) {
  const char* cases[] = {
      "{\n  \"id\": \"a\",\n  \"date\": \"2024-03-01\",\n  \"montant\": -12.5,\n  \"panier\": \"Besoin\"\n}",
      "{\n  \"montant\": \"12\",\n  \"id\": \"a\",\n  \"note\": {\n    \"x\": [\n      1\n    ]\n  },\n  \"reconciled\": 1\n}",
      "{\n  \"updatedAt\": \"z\",\n  \"id\": \"b\"\n}",
      "{}",
      "42",
      "null",
      "[\n  \"x\"\n]",
  };
  for (const char* text : cases) EXPECT_EQ(rewrite(text), text);
}

// Refilled in place, a list of visible records is what a fresh copy gives, however the
// ledger grew or shrank since, with unknown members, tombstones and non-objects.
TEST(Transaction, RefilledVisibleRecordsAreTheFreshCopy) {
  auto listOf = [](const char* text) { return parseTransactionList(text); };
  auto written = [](const std::vector<Transaction>& list) {
    std::string out;
    appendTransactionList(out, list, 0);
    return out;
  };
  const std::vector<Transaction> ledgers[] = {
      listOf(R"([{"id":"a","description":"un texte assez long pour le tas","montant":-1},{"id":"b","deletedAt":"z"},7])"),
      listOf(R"([{"id":"n","note":{"x":1}},{"id":"a","description":"court"},{"id":"c"},{"id":"d"}])"),
      listOf(R"([{"id":"d","deletedAt":"z"}])"),
      listOf(R"([])"),
      listOf(R"([{"montant":"12","id":"e"},{"id":"f","reconciled":true}])"),
  };
  std::vector<Transaction> kept;
  for (const std::vector<Transaction>& ledger : ledgers) {
    refillVisibleTransactions(ledger, kept);
    EXPECT_EQ(written(kept), written(visibleTransactions(ledger)));
  }
}

TEST(Transaction, WrongTypedMembersReadAsAbsent) {
  Transaction t = transactionFromJson(json::parse(R"({"id":"a","montant":"12","description":7,"deletedAt":null})"));
  EXPECT_FALSE(t.has(Transaction::kMontant));
  EXPECT_EQ(t.montant, 0);
  EXPECT_EQ(t.description, "");
  EXPECT_TRUE(t.isVisible());
  EXPECT_FALSE(transactionFromJson(json::parse("3")).isVisible());
  EXPECT_FALSE(transactionFromJson(json::parse(R"({"deletedAt":""})")).isVisible());
}

// A member set after reading replaces the raw value in place; new members go last.
TEST(Transaction, ChangesKeepTheRecordsMemberOrder) {
  Transaction t = transactionFromJson(json::parse(R"({"montant":"x","id":"a","extra":1})"));
  t.setMontant(-3);
  t.setReconciled(true);
  std::string out;
  appendTransaction(out, t, 0);
  EXPECT_EQ(out, "{\n  \"montant\": -3,\n  \"id\": \"a\",\n  \"extra\": 1,\n  \"reconciled\": true\n}");
}

TEST(Transaction, NewIdIsARandomVersion4Uuid) {
  std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = newId();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// Without a secure random source a movement still gets an id: the time in base 36 and
// the base-36 digits of a random fraction, as the page made them.
TEST(Transaction, NewIdWithoutRandomSourceFallsBackToTimeAndFraction) {
  using namespace std::chrono_literals;
  auto failing = [](std::span<unsigned char>) { return false; };
  std::chrono::system_clock::time_point at(1'710'064'800'000ms);
  std::string id = newIdFrom(failing, at);
  EXPECT_TRUE(std::regex_match(id, std::regex("ltlcfgg0[0-9a-z]{1,11}"))) << id;
  EXPECT_NE(newIdFrom(failing, at), newIdFrom(failing, at));

  auto ones = [](std::span<unsigned char> bytes) {
    std::fill(bytes.begin(), bytes.end(), 0xff);
    return true;
  };
  EXPECT_EQ(newIdFrom(ones, at), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(Baskets, ColoursAndCatalogue) {
  EXPECT_EQ(basketColor("Revenus"), "--color-positive");
  EXPECT_EQ(basketColor("Impôts"), "--color-negative");
  EXPECT_EQ(basketColor("Non catégorisé"), "--color-faint");
  EXPECT_EQ(basketColor("besoin"), "--color-faint");  // exact names only
  EXPECT_EQ(subCategories("Besoin").front(), "Logement");
  EXPECT_TRUE(subCategories("Impôts").empty());
  EXPECT_EQ(baskets().size(), 6u);
}

TEST(BudgetConfig, MissingOrWrongTargetsAreZero) {
  BudgetConfig c = BudgetConfig::defaults();
  EXPECT_EQ(c.target("Besoin"), 35);
  EXPECT_EQ(c.target("Épargne"), 35);
  EXPECT_EQ(c.target("Revenus"), 0);
  BudgetConfig odd{json::parse(R"({"cibles":{"Besoin":"35"}})")};
  EXPECT_EQ(odd.target("Besoin"), 0);
  EXPECT_EQ(BudgetConfig{json::parse("7")}.target("Besoin"), 0);
}

}  // namespace
}  // namespace fendix
