#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "core/json_value.h"
#include "core/member_index.h"

namespace fendix::json {
namespace {

TEST(JsonNumbers, WrittenAsJavaScriptPrintsThem) {
  const std::pair<double, const char*> cases[] = {
      {2000, "2000"},
      {-12.5, "-12.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {123456789012345680000.0, "123456789012345680000"},
      {-0.0, "0"},
      {1e-7, "1e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1234.5, "-1234.5"},
      {NAN, "null"},
      {INFINITY, "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(numberText(value), text) << value;
}

// Random doubles read back to the same bits, and match node's String(x) when node is here.
TEST(JsonNumbers, ShortestRoundTripAgreesWithNode) {
  std::mt19937_64 rng(42);
  std::vector<double> values;
  for (int i = 0; i < 3000; ++i) {
    double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) values.push_back(d);
    values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / 100);
  }
  for (double d : values) EXPECT_EQ(parse(numberText(d)).asNumber(), d) << numberText(d);

  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node absent";
  std::string dir = testing::TempDir();
  {
    std::ofstream in(dir + "/numbers.txt");
    for (double d : values) in << std::bit_cast<uint64_t>(d) << "\n";
  }
  std::string script = dir + "/numbers.js";
  std::ofstream(script) << "const fs=require('fs');const b=Buffer.alloc(8);"
                           "const out=fs.readFileSync(process.argv[2],'utf8').trim().split('\\n').map(l=>"
                           "{b.writeBigUInt64LE(BigInt(l));return JSON.stringify(b.readDoubleLE(0));});"
                           "fs.writeFileSync(process.argv[3],out.join('\\n'));";
  ASSERT_EQ(std::system(("node " + script + " " + dir + "/numbers.txt " + dir + "/node.txt").c_str()), 0);
  std::ifstream node(dir + "/node.txt");
  for (double d : values) {
    std::string expected;
    std::getline(node, expected);
    EXPECT_EQ(numberText(d), expected);
  }
}

TEST(JsonReader, KeepsMemberOrderAndTreatsKeysAsJavaScriptDoes) {
  Value v = parse(R"({"b":1,"a":2,"b":3,"10":4,"2":5,"x":{"z":null}})");
  const Object& o = v.asObject();
  ASSERT_EQ(o.size(), 5u);
  EXPECT_EQ(o[0].first, "2");  // array-index keys first, ascending
  EXPECT_EQ(o[1].first, "10");
  EXPECT_EQ(o[2].first, "b");  // a repeated key keeps its first place, last value
  EXPECT_EQ(o[2].second.asNumber(), 3);
  EXPECT_EQ(o[3].first, "a");
}

// A file from another device may hold one object with tens of thousands of keys. Each key
// must be checked against the earlier ones (a repeated key keeps its first place and takes
// the last value) without comparing it to every one of them: 80,000 keys compared that way
// are 3.2 billion comparisons, half a minute of a frozen engine thread. The comparisons are
// counted rather than timed.
TEST(JsonReader, WideObjectIsReadWithoutComparingEachKeyToAllEarlierOnes) {
  constexpr std::size_t kKeys = 80'000;
  std::string text = "{";
  for (std::size_t i = 0; i < kKeys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k7":"seven","k79999":"last","10":"index"})";

  detail::keyComparisons = 0;
  Value v = parse(text);
  EXPECT_LT(detail::keyComparisons, 100 * kKeys);

  const Object& o = v.asObject();
  ASSERT_EQ(o.size(), kKeys + 1);
  EXPECT_EQ(o[0], Member("10", "index"));  // an index key goes first
  EXPECT_EQ(o[1], Member("k0", 0));
  EXPECT_EQ(o[8], Member("k7", "seven"));  // the first place, the last value
  EXPECT_EQ(o[kKeys], Member("k79999", "last"));
}

TEST(JsonReader, RejectsInvalidText) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "nul", "\"\\x\"", "{'a':1}"})
    EXPECT_THROW(parse(bad), ParseError) << bad;
}

// JavaScript reads an escaped surrogate without its pair as a lone UTF-16 unit, and
// JSON.stringify writes it back escaped (the expected text comes from node).
TEST(JsonReader, LoneSurrogateEscapesComeBackAsJavaScriptWritesThem) {
  Value v = parse(
      R"({"k\udc01":["a\ud800b","\udc00","\ud83d\ude00","\ud800\ud800\udc00","\uDBFF","\\ud800","\ud800\u0041"]})");
  EXPECT_EQ(write(v),
            "{\n  \"k\\udc01\": [\n    \"a\\ud800b\",\n    \"\\udc00\",\n    \"😀\",\n    \"\\ud800𐀀\",\n"
            "    \"\\udbff\",\n    \"\\\\ud800\",\n    \"\\ud800A\"\n  ]\n}");
  EXPECT_EQ(write(parse(R"(["\ud7ff\ue000"])")), "[\n  \"\ud7ff\ue000\"\n]");  // the neighbours stay as they are
  // Still refused: a broken escape, and bytes that are no UTF-8 beside a lone surrogate.
  for (const char* bad : {R"(["\ud800\u12"])", R"(["\ud800\uzzzz"])", "[\"\\ud800\", \"\xff\"]"})
    EXPECT_THROW(parse(bad), ParseError) << bad;
}

TEST(JsonWriter, LayoutIsTwoSpacesWithUnescapedNonAscii) {
  Value v = parse(R"({"a":[],"b":{},"c":[1,{"d":"é\"\n\u0001\u2028"}],"e":true})");
  EXPECT_EQ(write(v),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"é\\\"\\n\\u0001\u2028\"\n"
            "    }\n  ],\n  \"e\": true\n}");
}

}  // namespace
}  // namespace fendix::json
