#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/ledger_snapshot.h"
#include "core/transaction.h"

namespace fendix {
namespace {

// The direct reader must give exactly what the document reader gives.
void expectSameAsDocumentReader(const std::string& text) {
  std::vector<Transaction> direct = parseTransactionList(text);
  std::vector<Transaction> viaDocument = transactionsFromJson(json::parse(text));
  ASSERT_EQ(direct.size(), viaDocument.size()) << text;
  for (std::size_t i = 0; i < direct.size(); ++i) {
    EXPECT_EQ(direct[i].present, viaDocument[i].present) << text;
    EXPECT_EQ(direct[i].isForeign(), viaDocument[i].isForeign()) << text;
    EXPECT_EQ(direct[i].original == nullptr, viaDocument[i].original == nullptr) << text;
    EXPECT_EQ(std::memcmp(&direct[i].montant, &viaDocument[i].montant, sizeof(double)), 0) << text;  // -0 too
  }
  std::string a, b;
  appendTransactionList(a, direct, 0);
  appendTransactionList(b, viaDocument, 0);
  EXPECT_EQ(a, b) << text;
}

TEST(TransactionListReader, AgreesWithTheDocumentReaderOnOddRecords) {
  const char* cases[] = {
      "[]",
      "{\"transactions\": [{\"id\": \"a\"}]}",  // no list: no records
      "5",
      "null",
      "\"x\"",
      R"([{"id":"a","date":"2024-03-01","cycle":"2024 mars","description":"d","montant":-12.5,"panier":"Besoin",
          "sousCategorie":"","updatedAt":"2024-03-01T00:00:00.000Z","deletedAt":"x","reconciled":true}])",
      R"([{"montant":1,"id":"a"}])",                               // known members out of order
      R"([{"id":"a","note":{"x":[1,{"y":null}]},"montant":2}])",   // unknown member with nested value
      R"([{"extra":1,"id":"a"},{"id":"b","extra":[]}])",
      R"([{"id":5,"montant":"12","reconciled":1,"deletedAt":null,"date":false}])",  // wrong types
      R"([{"id":"a","id":"b"},{"montant":1,"montant":"x"},{"montant":"x","montant":1}])",  // repeated keys
      R"([{"id":"a","1":2,"0":3}])",                                // index-like keys go first
      R"([42,"s",null,true,[1,{"a":2}],{},{"id":"z"}])",           // elements that are no object
      R"([{"description":"a\"b\\ \u00e9\n\ud83d\ude00","id":"q"}])",
      R"([{"id":"q","description":"tab\there \/ \b\f\r « été » 😀"}])",  // the vault's own layout
      R"(  [ { "id" : "a" , "montant" : -0.0 } , { "montant" : 12345678901234567890 } , {"reconciled":false} ]  )",
      R"([{"montant":1e2},{"montant":-0},{"montant":0.1},{"montant":1.7976931348623157e308},{"montant":5e-324},
          {"montant":12345678901234567890},{"montant":-9223372036854775808},{"montant":2.2250738585072011e-308}])",
  };
  for (const char* text : cases) expectSameAsDocumentReader(text);
}

// Random records mixing every kind of member, value and order.
TEST(TransactionListReader, AgreesWithTheDocumentReaderOnRandomLists) {
  std::mt19937 rng(11);
  const char* keys[] = {"id", "date", "cycle", "description", "montant", "panier", "sousCategorie",
                        "updatedAt", "deletedAt", "reconciled", "note", "7"};
  const char* values[] = {"\"t\"", "\"été\\u0041\"", "-3.25", "0", "1e21", "true", "false", "null", "[]",
                          "{\"k\":[1,2]}", "\"2024-03-01T00:00:00.000Z\""};
  for (int round = 0; round < 300; ++round) {
    std::string text = "[";
    int n = static_cast<int>(rng() % 6);
    for (int r = 0; r < n; ++r) {
      if (r) text += ",";
      if (rng() % 10 == 0) {
        text += values[rng() % std::size(values)];
        continue;
      }
      text += "{";
      int members = static_cast<int>(rng() % 8);
      for (int m = 0; m < members; ++m) {
        if (m) text += ",";
        // Mostly well-typed members in record order, sometimes anything.
        std::size_t k = rng() % 4 == 0 ? rng() % std::size(keys) : (static_cast<std::size_t>(m) * 3 + rng() % 2) % 10;
        text += "\"" + std::string(keys[k]) + "\":";
        if (rng() % 3 == 0)
          text += values[rng() % std::size(values)];
        else if (k == 4)
          text += std::to_string(static_cast<int>(rng() % 10000) - 5000) + ".5";
        else if (k == 9)
          text += "true";
        else
          text += "\"v" + std::to_string(rng() % 100) + "\"";
      }
      text += "}";
    }
    text += "]";
    expectSameAsDocumentReader(text);
  }
}

TEST(TransactionListReader, RejectsInvalidTextWithTheReadersMessage) {
  for (const char* bad : {"", "[", "[{]", "[{\"id\":\"a\",}]", "[1,]", "[] x", "[{\"id\":\"\\x\"}]",
                          "[{\"id\":\"\xff\"}]", "[{\"id\":\"\xc0\xaf\"}]", "[{\"id\":\"\xed\xa0\x80\"}]",
                          "[{\"id\":\"a\x01\"}]", "[{\"montant\":01}]", "[{\"montant\":1.}]",
                          "[{\"montant\":-}]", "[{\"reconciled\":tru}]", "[{\"id\":\"a\"} {}]", "[{\"id\" \"a\"}]"}) {
    std::string expected;
    try {
      json::parse(bad);
    } catch (const json::ParseError& e) {
      expected = e.what();
    }
    try {
      parseTransactionList(bad);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const json::ParseError& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

// A vault file whose movement carries a lone surrogate escape (valid JSON, which the
// page reads) is read, and the movement is written back with the same escape.
TEST(TransactionListReader, ReadsALoneSurrogateEscapeAndWritesItBack) {
  const std::string text = R"([{"id":"a","description":"caf\ud800","montant":-3}])";
  expectSameAsDocumentReader(text);
  std::string out;
  appendTransactionList(out, parseTransactionList(text), 0);
  EXPECT_EQ(out, "[\n  {\n    \"id\": \"a\",\n    \"description\": \"caf\\ud800\",\n    \"montant\": -3\n  }\n]");
}

}  // namespace
}  // namespace fendix
