// PKCE, percent-encoding, Drive query values and path splitting.

#include <gtest/gtest.h>

#include <set>

#include "drive/google_drive_backend.h"
#include "drive/http_client.h"
#include "drive/pkce.h"

namespace fendix::drive {
namespace {

// Pins the text helpers that the sign-in and the Drive requests are built from, by calling them
// directly with no server or io_context. Most checks compare fixed input with exact output; the
// random verifiers and states can only be judged by length, alphabet and repetition.
TEST(Pkce, Base64UrlEncodeUsesTheUrlAlphabetWithoutPadding) {
  struct Case {
    std::string bytes, encoded;
  };
  // One, two and three input bytes cover both padding cases and the case without padding: "f" has
  // 8 bits, so it needs two characters. The bytes fb ff fe split into 62, 63, 63, 62, the two
  // values where the URL alphabet differs from plain Base64. The zero bytes need an explicit
  // length, as a C string would end at the first one.
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"f", "Zg"},
                                         {"fo", "Zm8"},
                                         {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg"},
                                         {"\xfb\xff\xfe", "-__-"},
                                         {std::string("\0\0", 2), "AAA"}})
    EXPECT_EQ(base64UrlEncode(c.bytes), c.encoded) << c.encoded;
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
  // The example pair of RFC 7636, appendix B.
  EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, VerifiersAndStatesAreLongUrlSafeAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string v = newCodeVerifier();
    // RFC 7636 allows 43 to 128 characters for a verifier.
    ASSERT_EQ(v.size(), 86u);
    EXPECT_EQ(v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    // A SHA-256 digest has 32 bytes, so 256 bits at 6 per character round up to 43.
    EXPECT_EQ(codeChallenge(v).size(), 43u);
    seen.insert(v);
    seen.insert(newOAuthState());
  }
  // 50 rounds insert two values each, so 100 distinct entries mean that nothing repeated.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(PercentEncoding, KeepsOnlyTheUnreservedSet) {
  EXPECT_EQ(percentEncode("aZ09-_.~"), "aZ09-_.~");
  // A space becomes %20 and not "+", and marks such as ! and * are escaped too.
  EXPECT_EQ(percentEncode("a b+c/d'e(f)!*"), "a%20b%2Bc%2Fd%27e%28f%29%21%2A");
  EXPECT_EQ(percentEncode("é"), "%C3%A9");
  EXPECT_EQ(formEncode({{"redirect_uri", "http://127.0.0.1:5"}, {"scope", "a b"}}),
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A5&scope=a%20b");
}

TEST(PercentEncoding, DecodesUtf8SequencesAndKeepsPlus) {
  EXPECT_EQ(percentDecode("4%2F0Ab"), "4/0Ab");
  EXPECT_EQ(percentDecode("a+b"), "a+b");
  EXPECT_EQ(percentDecode("%E2%82%AC"), "€");
  EXPECT_EQ(percentDecode(""), "");
  // In order: two cut-off escapes, digits that are not hexadecimal, a UTF-8 sequence without its
  // second byte, one with a wrong second byte, a byte UTF-8 does not use, and an encoded
  // surrogate.
  for (const char* bad : {"%", "%4", "%zz", "%C3", "%C3%28", "%FF", "%ED%A0%80"})
    EXPECT_THROW(percentDecode(bad), std::invalid_argument) << bad;
}

TEST(DriveQuery, EscapesQuotesAndBackslashes) {
  EXPECT_EQ(queryValue("meta.json"), "meta.json");
  // The C++ literal doubles the backslash: the result is l\'an, with one backslash before the
  // quote.
  EXPECT_EQ(queryValue("l'an"), "l\\'an");
  EXPECT_EQ(queryValue("a\\b"), "a\\\\b");
}

TEST(DrivePaths, SplitCutsAtTheLastSlash) {
  using P = std::pair<std::string, std::string>;
  // Without a slash the parent is the empty string and the whole path is the name.
  EXPECT_EQ(split("meta.json"), P("", "meta.json"));
  EXPECT_EQ(split("cycles/2024-03.json"), P("cycles", "2024-03.json"));
  EXPECT_EQ(split("a/b/c"), P("a/b", "c"));
  EXPECT_EQ(split("cycles"), P("", "cycles"));
}

}  // namespace
}  // namespace fendix::drive
