#pragma once
// The page's documents, built into the program, and how a requested path finds one.

#include <span>
#include <string>
#include <string_view>

namespace fendix::shell {

struct Document {
  std::string_view path;     // begins with "/", unique in its table
  std::string_view content;  // the bytes served, as built
};

using DocumentTable = std::span<const Document>;

// The documents of the page build (ui/), embedded at build time.
DocumentTable embeddedDocuments();

struct ResolvedDocument {
  const Document* document = nullptr;  // nullptr: nothing matched, not even index.html
  std::string contentType;
};

// Serves a request path the way the page's router expects: the path itself, then
// NAME.html, NAME/index.html and finally index.html, so every route of the page gets
// the start document. The content type follows the requested name, not the hit.
ResolvedDocument resolveDocument(DocumentTable table, std::string_view requestPath);

// "%C3%A9" → "é"; invalid or truncated UTF-8 becomes U+FFFD, a stray "%" stays as is.
std::string percentDecode(std::string_view text);

// The content type for a name, chosen by its last dot-separated piece.
std::string_view contentTypeFor(std::string_view name);

}  // namespace fendix::shell
