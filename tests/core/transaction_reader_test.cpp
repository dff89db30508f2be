/*
 * Holds the direct readers of movement lists, snapshots and single rows to the result of the
 * slower path, which parses a whole JSON document and converts it. Most cases therefore state no
 * expected value: both paths read the same text, and their records, written output or failure
 * messages are compared. Hand-written oddities come first, then random texts from fixed seeds. A
 * change to what either path accepts or keeps has to be made in both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <random>

#include "core/json_snapshot_reader.h"
#include "core/ledger_snapshot.h"
#include "core/transaction.h"

namespace fendix {
namespace {

// The direct reader must give exactly what the document reader gives.
void expectSameAsDocumentReader(const std::string& text) {
  std::vector<Transaction> direct = parseTransactionList(text);
  std::vector<Transaction> viaDocument = transactionsFromJson(json::parse(text));
  // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only this
  // helper, so the caller goes on with its next text.
  ASSERT_EQ(direct.size(), viaDocument.size()) << text;
  for (std::size_t i = 0; i < direct.size(); ++i) {
    EXPECT_EQ(direct[i].present, viaDocument[i].present) << text;
    EXPECT_EQ(direct[i].isForeign(), viaDocument[i].isForeign()) << text;
    // Only the presence of original is compared, since each path has its own object; its contents
    // are covered by the written text below.
    EXPECT_EQ(direct[i].original == nullptr, viaDocument[i].original == nullptr) << text;
    // Compared as bytes because == takes -0 and 0 for equal.
    EXPECT_EQ(std::memcmp(&direct[i].montant, &viaDocument[i].montant, sizeof(double)), 0) << text;  // -0 too
  }
  // Writing both lists also catches differences in member order and in unknown members, which the
  // checks above do not look at.
  std::string a, b;
  appendTransactionList(a, direct, 0);
  appendTransactionList(b, viaDocument, 0);
  EXPECT_EQ(a, b) << text;
}

TEST(TransactionListReader, AgreesWithTheDocumentReaderOnOddRecords) {
  // Repeated keys change type in both directions, because a reader that fills fields as it goes
  // must also undo an earlier good value. The numbers include the largest and smallest doubles and
  // an integer too large for 64 signed bits.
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
  // The standard fixes the sequence of mt19937 for a given seed, so a failing list comes back on
  // the next run.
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
      // About one element in ten is a bare value, often no object at all.
      if (rng() % 10 == 0) {
        text += values[rng() % std::size(values)];
        continue;
      }
      text += "{";
      int members = static_cast<int>(rng() % 8);
      // Three times in four the key index is 3m or 3m + 1, modulo 10: 0 or 1, then 3 or 4, then 6
      // or 7. The first three such keys thus follow record order; later ones wrap round and may
      // repeat. The last two keys come only from the free draw.
      for (int m = 0; m < members; ++m) {
        if (m) text += ",";
        // Mostly well-typed members in record order, sometimes anything.
        std::size_t k = rng() % 4 == 0 ? rng() % std::size(keys) : (static_cast<std::size_t>(m) * 3 + rng() % 2) % 10;
        text += "\"" + std::string(keys[k]) + "\":";
        // One value in three is arbitrary; the rest suit their key. The indexes 4 and 9 stand for
        // montant and reconciled in keys, so reordering that table means changing them. Amounts
        // run from -5000.5 to 4999.5.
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
  // Faults of structure, escapes, number syntax, literals and control characters, along with bytes
  // that UTF-8 does not allow.
  for (const char* bad : {"", "[", "[{]", "[{\"id\":\"a\",}]", "[1,]", "[] x", "[{\"id\":\"\\x\"}]",
                          "[{\"id\":\"\xff\"}]", "[{\"id\":\"\xc0\xaf\"}]", "[{\"id\":\"\xed\xa0\x80\"}]",
                          "[{\"id\":\"a\x01\"}]", "[{\"montant\":01}]", "[{\"montant\":1.}]",
                          "[{\"montant\":-}]", "[{\"reconciled\":tru}]", "[{\"id\":\"a\"} {}]", "[{\"id\" \"a\"}]"}) {
    // The message is taken from the document reader, not written out here, so rewording it needs
    // no change in this test. If that reader accepted the text, expected would stay empty.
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
  // In a raw string the backslash reaches the reader as it is, so this is the six-character escape
  // and not an encoded character.
  const std::string text = R"([{"id":"a","description":"caf\ud800","montant":-3}])";
  expectSameAsDocumentReader(text);
  std::string out;
  appendTransactionList(out, parseTransactionList(text), 0);
  EXPECT_EQ(out, "[\n  {\n    \"id\": \"a\",\n    \"description\": \"caf\\ud800\",\n    \"montant\": -3\n  }\n]");
}

}  // namespace
}  // namespace fendix

namespace fendix {
namespace {

// What the export reader gives, as text for comparison: the snapshot written back, or the
// failure's kind and message.
std::string snapshotOutcome(const std::function<LedgerSnapshot()>& read) {
  try {
    LedgerSnapshot s = read();
    std::string out = serializeSnapshot(s);
    out += "\nversion bits ";
    // The version is compared by its bits because -0 is written as 0 and the snapshot text would
    // hide the difference. The copy takes eight bytes, so version has to stay that wide.
    std::uint64_t bits;
    std::memcpy(&bits, &s.version, sizeof bits);
    out += std::to_string(bits);
    // Which members were present, and whether the original was kept, cannot be told reliably from
    // the written text, so both are added for each movement.
    for (const Transaction& t : s.transactions) out += " " + std::to_string(t.present) + (t.original ? "o" : "");
    return out;
  } catch (const json::ParseError& e) {
    // The kind is part of the result: a syntax error and a missing list must not pass for each
    // other even with equal messages.
    return std::string("ParseError ") + e.what();
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error ") + e.what();
  }
}

void expectSnapshotAsDocumentReader(const std::string& text) {
  // Reading happens inside the lambdas, so that a throw from either path lands in snapshotOutcome
  // and becomes text to compare.
  EXPECT_EQ(snapshotOutcome([&] { return parseSnapshotJson(text); }),
            snapshotOutcome([&] { return detail::snapshotFromDocument(json::parse(text)); }))
      << text;
}

TEST(SnapshotReader, AgreesWithTheDocumentReader) {
  // Built by the serializer itself, so this case follows the program's own layout even when that
  // layout changes.
  const std::string canonical = [] {
    LedgerSnapshot s;
    s.transactions = parseTransactionList(
        R"([{"id":"a","date":"2024-03-01","cycle":"2024 mars","description":"d \"q\"","montant":-12.5,"panier":"Besoin"},
            {"id":"b","montant":3,"reconciled":true}])");
    s.importedHashes = {json::Value("h1"), json::Value(2)};
    return serializeSnapshot(s);
  }();
  // With the enclosing object, 1999 brackets under config make 2000 levels and 2000 make 2001;
  // inside the transactions list there is one level more. The test asks only that both paths treat
  // each depth alike.
  const std::string deep = std::string(1999, '[') + std::string(1999, ']');
  const std::string tooDeep = std::string(2000, '[') + std::string(2000, ']');
  // Some cases repeat transactions with a list and a non-list in either order, since the last
  // value decides whether the import works. Others put the members in unusual order, escape a
  // letter of the key, or give a version beyond the range of a double.
  const std::string cases[] = {
      canonical,
      canonical + " \n",
      "{}",
      "[]",
      "5",
      "",
      R"({"transactions":[]})",
      R"({"importedHashes":["x"],"config":{"cibles":{"Besoin":50}},"transactions":[{"id":"a"}],"version":2})",
      R"({"version":"2","config":null,"importedHashes":{},"transactions":[{"montant":1,"id":"a","x":[1,{"y":2}]},7]})",
      R"({"transactions":[{"id":"a"}],"transactions":[{"id":"b"}],"version":3,"version":4})",  // last value counts
      R"({"transactions":[{"id":"a"}],"transactions":5})",
      R"({"transactions":5,"transactions":[{"id":"b"}]})",
      R"({"transactions":{"0":{"id":"a"}}})",
      R"({"transactio\u006es":[{"id":"a"}]})",               // escaped key
      R"({"été":1,"transactions":[{"id":"a"}]})",            // key beyond ASCII
      R"({"transactions":[{"id":"caf\ud800"}],"config":{"n":"\udc00"}})",  // lone surrogates
      R"({"transactions":[{"id":"\u00e9"}] , "version" : -0 , "config":{"1":1,"0":0,"cibles":{}}})",
      R"({"version":1e400,"transactions":[]})",
      R"({"version":0.1e1,"transactions":[{"montant":1.7976931348623157e308}]})",
      "{\"transactions\":[],\"config\":" + deep + "}",
      "{\"transactions\":[],\"config\":" + tooDeep + "}",
      "{\"transactions\":[" + deep + "]}",
      "{\"transactions\":[" + tooDeep + "]}",
      // Refused texts: the same message either way.
      R"({"transactions":[]} x)",
      R"({"transactions":[],})",
      R"({"transactions":[{"id":"a"},]})",
      R"({"transactions":[{"id":"a"}] "version":1})",
      R"({"transactions":[{"id":"a"}],"version":01})",
      R"({"transactions":[{"id":"a\x"}]})",
      "{\"transactions\":[{\"id\":\"\xff\"}]}",
      "{\"transactions\":[{\"id\":\"a\"}],\"config\":{\"k\":\"\xed\xa0\x80\"}}",
      R"({"transactions":[{"id":"a"}])",
      R"({"transactions")",
      R"({"transactions":[],"config":tru})",
  };
  for (const std::string& text : cases) expectSnapshotAsDocumentReader(text);
}

// Random exports: members in any order and number, repeated, with lists of records of
// every kind and other values.
TEST(SnapshotReader, AgreesWithTheDocumentReaderOnRandomExports) {
  std::mt19937 rng(23);
  const char* keys[] = {"version", "transactions", "config", "importedHashes", "autre"};
  const char* values[] = {"1", "-2.5e3", "null", "true", "\"t\"", "[]", "{\"cibles\":{\"Besoin\":40}}", "[\"h\",1]",
                          "{\"a\":[1,{\"b\":null}],\"a\":2}"};
  const char* records[] = {R"({"id":"a","montant":-1.25,"panier":"Envie"})", R"({"montant":1,"id":"b"})",
                           R"({"id":"c","note":{"x":1}})", R"({"id":"d\n\"e\"","reconciled":false})", "4", "null",
                           R"({"id":"\u00e9"})"};
  for (int round = 0; round < 300; ++round) {
    std::string text = "{";
    // With up to five members drawn from five keys, repeated members and exports without
    // transactions both come up.
    int members = static_cast<int>(rng() % 6);
    for (int m = 0; m < members; ++m) {
      if (m) text += rng() % 2 ? "," : " ,\n ";
      std::size_t k = rng() % std::size(keys);
      text += "\"" + std::string(keys[k]) + "\":";
      // Index 1 is transactions in keys. Four times in five it gets a real list of records,
      // otherwise any value, so that the failure for a missing list is exercised too.
      if (k == 1 && rng() % 5 != 0) {
        text += "[";
        int n = static_cast<int>(rng() % 5);
        for (int r = 0; r < n; ++r) text += (r ? "," : "") + std::string(records[rng() % std::size(records)]);
        text += "]";
      } else {
        text += values[rng() % std::size(values)];
      }
    }
    text += "}";
    // The text has at least its two braces, so the modulo is never by zero. A comma that lands
    // inside a string leaves the JSON valid, which is fine because only agreement is checked.
    if (rng() % 20 == 0) text.insert(rng() % text.size(), rng() % 2 ? "," : "]");  // now and then broken
    expectSnapshotAsDocumentReader(text);
  }
}

// Rows read one by one make the list their joined text makes; rows that cannot be read
// alone as list elements say so.
TEST(ListElementsReader, ReadsRowsAsTheirJoinedList) {
  // A row may hold several elements, as the last one does, or a value that is no object; both must
  // work as they would between the brackets of a list.
  const std::vector<std::string> rows = {
      R"({"id":"a","date":"2024-03-01","montant":-3.5,"reconciled":true})",
      R"(  {"montant":1,"id":"b","x":[1]} )",
      R"({"id":"c\ud800"})",
      "7",
      R"({"id":"d"},{"id":"e"})",
  };
  std::vector<Transaction> oneByOne;
  std::string joined = "[";
  for (const std::string& row : rows) {
    EXPECT_TRUE(appendTransactionsOfElements(row, oneByOne)) << row;
    // The opening bracket is one character, so a longer text means that a row is already there and
    // a comma is needed.
    joined += (joined.size() > 1 ? "," : "") + row;
  }
  joined += "]";
  std::string a, b;
  appendTransactionList(a, oneByOne, 0);
  appendTransactionList(b, parseTransactionList(joined), 0);
  EXPECT_EQ(a, b);

  // The list starts with one record to show that a refused row leaves it untouched. Some rows fail
  // only after a good element, which must then be taken out again.
  std::vector<Transaction> out = parseTransactionList(R"([{"id":"kept"}])");
  // The last row would read as valid pieces if brackets were simply put around it: the first
  // bracket in it closes the list early.
  for (const char* row : {"", "  ", "{\"id\":\"a\"} x", "{\"id\":\"a\"},", "]", "{\"id\":\"\xff\"}", "1],[2"}) {
    EXPECT_FALSE(appendTransactionsOfElements(row, out)) << row;
    // Stops at the first leftover record, which would otherwise upset the count for the rows after
    // it.
    ASSERT_EQ(out.size(), 1u) << row;
  }
}

}  // namespace
}  // namespace fendix
