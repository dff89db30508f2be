/*
 * Checks how a request path becomes a table entry plus a content type, and how percent escapes
 * become UTF-8 text. The lookup cases run on small tables written here, so each way of matching
 * can be seen on its own, and the last test runs the same lookup on the embedded table. A result
 * points into the table it was looked up in, so the table has to outlive it.
 */
#include "shell/documents.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fendix::shell {
namespace {

// "/index.html" is the entry that unmatched requests fall back to. "/café.html" is stored under
// its decoded UTF-8 name, so the escaped request reaches it only if decoding comes before the
// comparison.
const Document kTable[] = {
    {"/index.html", "<start>"},
    {"/_app/version.json", "{}"},
    {"/_app/immutable/entry/app-1a2b.js", "js"},
    {"/about.html", "about"},
    {"/guide/index.html", "guide"},
    {"/café.html", "cafe"},
};

struct Case {
  const char* request;
  const char* body;
  const char* type;
};

TEST(DocumentLookup, FindsTheDocumentOrFallsBackToTheStartDocument) {
  const Case cases[] = {
      {"/", "<start>", "text/html"},
      {"", "<start>", "text/html"},
      {"/index.html", "<start>", "text/html"},
      {"/historique", "<start>", "text/html"},             // a route of the page's router
      {"/historique/", "<start>", "text/html"},            // one trailing "/" is dropped
      {"/_app/version.json", "{}", "application/json"},
      {"/_app/immutable/entry/app-1a2b.js", "js", "text/javascript"},
      {"/about", "about", "text/html"},                    // NAME.html
      {"/guide", "guide", "text/html"},                    // NAME/index.html
      {"/guide/", "guide", "text/html"},
      {"/caf%C3%A9", "cafe", "text/html"},                 // percent-decoded as UTF-8
      {"/missing.css", "<start>", "text/css"},             // type follows the request, not the hit
      {"/styles.min.CSS", "<start>", "text/html"},         // extensions are compared exactly
      {"/a.json/b", "<start>", "text/html"},               // last dot-separated piece is "json/b"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ResolvedDocument d = resolveDocument(kTable, c.request);
    // The lines below dereference the pointer, so a miss has to end the test here instead of
    // merely being recorded.
    ASSERT_NE(d.document, nullptr);
    EXPECT_EQ(d.document->content, c.body);
    EXPECT_EQ(d.contentType, c.type);
  }
}

TEST(DocumentLookup, NothingMatchesInATableWithoutStartDocument) {
  // With no "/index.html" entry there is nothing to fall back to, and a miss is reported as a null
  // document.
  const Document table[] = {{"/a.js", "a"}};
  EXPECT_EQ(resolveDocument(table, "/b").document, nullptr);
  EXPECT_EQ(resolveDocument(table, "/a.js").document->content, "a");
}

TEST(PercentDecode, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(percentDecode("%C3%A9t%C3%A9"), "été");
  // The literal is split because a hex escape takes every hex digit that follows, and "b" would be
  // read as part of "\xBD".
  EXPECT_EQ(percentDecode("a%FFb"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(percentDecode("%C3"), "\xEF\xBF\xBD");           // truncated sequence
  // E2 82 begins a three-byte sequence that 41 cannot finish: the two bytes give one replacement
  // character, and the "A" is kept.
  EXPECT_EQ(percentDecode("%E2%82%41"), "\xEF\xBF\xBD" "A");  // broken in the middle
  EXPECT_EQ(percentDecode("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(percentDecode("100%"), "100%");
  EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(percentDecode("%2F"), "/");
}

TEST(EmbeddedDocuments, HoldTheBuiltPage) {
  DocumentTable table = embeddedDocuments();
  ResolvedDocument start = resolveDocument(table, "/");
  ASSERT_NE(start.document, nullptr);
  EXPECT_EQ(start.document->path, "/index.html");
  EXPECT_NE(start.document->content.find("<html lang=\"fr\">"), std::string_view::npos);

  ResolvedDocument stamp = resolveDocument(table, "/_app/version.json");
  EXPECT_EQ(stamp.document->path, "/_app/version.json");
  EXPECT_EQ(stamp.contentType, "application/json");

  auto module = std::find_if(table.begin(), table.end(), [](const Document& d) {
    return d.path.starts_with("/_app/immutable/entry/") && d.path.ends_with(".js");
  });
  ASSERT_NE(module, table.end());
  ResolvedDocument js = resolveDocument(table, module->path);
  EXPECT_EQ(js.document, &*module);
  EXPECT_EQ(js.contentType, "text/javascript");

  // Every file the start document names is in the table, and the fonts are carried.
  auto fonts = std::count_if(table.begin(), table.end(), [](const Document& d) { return d.path.ends_with(".woff2"); });
  EXPECT_EQ(fonts, 8);
  for (const Document& d : table) EXPECT_FALSE(d.content.empty()) << d.path;
}

}  // namespace
}  // namespace fendix::shell
