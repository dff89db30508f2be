/*
 * Parses a statement held in memory into a libxml2 tree and hands out light pointers into it. The
 * constructor first settles the encoding, re-decoding the bytes where their declaration cannot be
 * followed, then parses with a handler that stops at a DOCTYPE, and throws unless a root element
 * results. The walking methods accept an empty element and return empty results, so lookups can be
 * chained without a check at each step. The document owns the nodes, so elements must not outlive
 * it.
 */
#include "statement/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "statement/statement_text.h"

namespace fendix {
namespace {

std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : ""; }

bool isElement(const xmlNode* n, std::string_view name) {
  return n->type == XML_ELEMENT_NODE && view(n->name) == name;
}

// Depth first, which gives document order, and a match is not searched further: in
// <a><b><b/></b></a>, "b" finds the outer one only. With firstOnly, `out` must come in empty,
// because anything in it is taken as the match that ends the walk.
void collect(xmlNode* parent, std::string_view name, std::vector<XmlElement>& out, bool firstOnly) {
  for (xmlNode* n = parent->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (view(n->name) == name) {
      out.emplace_back(n);
      if (firstOnly) return;
    } else {
      collect(n, name, out, firstOnly);
      if (firstOnly && !out.empty()) return;
    }
  }
}

// A DOCTYPE stops the parse: statements have none, and refusing it keeps entity
// declarations (and their expansion) out altogether.
struct ParseGuard {
  bool sawDoctype = false;
};

void refuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  // The flag tells the constructor why the parse ended; a stopped parse alone would look like
  // malformed XML.
  static_cast<ParseGuard*>(ctxt->_private)->sawDoctype = true;
  xmlStopParser(ctxt);
}

// The encoding named by the XML declaration, lower-cased, or "".
std::string declaredEncoding(std::string_view bytes) {
  // Without "?>" the find gives npos and the whole text is searched.
  std::string_view head = bytes.substr(0, bytes.find("?>"));
  std::size_t at = head.find("encoding");
  if (!head.starts_with("<?xml") || at == std::string_view::npos) return {};
  std::size_t quote = head.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return {};
  // The closing quote has to be the same character as the opening one, so encoding='ISO-8859-1'
  // gives "iso-8859-1"; an unclosed name gives "".
  std::size_t end = head.find(head[quote], quote + 1);
  return asciiLower(head.substr(quote + 1, end == std::string_view::npos ? 0 : end - quote - 1));
}

// Encoding faults bypass the parser's NOERROR and go to libxml2's generic handler, which
// prints them; the parse fails anyway and says so through our message.
void ignoreGenericError(void*, const char*, ...) {}

}  // namespace

void failUnreadable(std::string_view format, std::string_view reason) {
  throw std::runtime_error("Fichier " + std::string(format) + " illisible : " + std::string(reason));
}

std::string_view XmlElement::name() const { return node_ ? view(node_->name) : ""; }

// An empty element returns another empty one, so child("a").child("b").text() is "" when "a" is
// missing.
XmlElement XmlElement::child(std::string_view name) const {
  if (node_)
    for (xmlNode* n = node_->children; n; n = n->next)
      if (isElement(n, name)) return XmlElement(n);
  return XmlElement();
}

std::vector<XmlElement> XmlElement::children(std::string_view name) const {
  std::vector<XmlElement> out;
  if (node_)
    for (xmlNode* n = node_->children; n; n = n->next)
      if (isElement(n, name)) out.emplace_back(n);
  return out;
}

std::vector<XmlElement> XmlElement::descendants(std::string_view name) const {
  std::vector<XmlElement> out;
  if (node_) collect(node_, name, out, false);
  return out;
}

XmlElement XmlElement::descendant(std::string_view name) const {
  std::vector<XmlElement> out;
  if (node_) collect(node_, name, out, true);
  return out.empty() ? XmlElement() : out.front();
}

std::string XmlElement::text() const {
  if (!node_) return {};
  // Gathers the text of nested elements too, in a buffer the caller owns; it is copied into `out`
  // before being freed.
  xmlChar* content = xmlNodeGetContent(node_);
  std::string out(trimWhiteSpace(view(content)));
  xmlFree(content);
  return out;
}

XmlDocument::XmlDocument(std::string_view bytes, std::string_view format) {
  std::string decoded;
  const char* encoding = nullptr;
  TextEncoding found = detectTextEncoding(bytes);
  std::string declared = declaredEncoding(bytes);
  // Windows-1252 here means only "not UTF-8", so another declared name, such as iso-8859-15, is
  // left for libxml2 to apply. Once decoded, the text may still declare its former encoding, which
  // passing "UTF-8" overrides. `decoded` sits outside this block because `bytes` points into it
  // until the parse is done.
  if (found == TextEncoding::kUtf16 ||
      (found == TextEncoding::kWindows1252 && (declared.empty() || declared == "utf-8" || declared == "utf8"))) {
    decoded = decodeStatementBytes(bytes);
    bytes = decoded;
    encoding = "UTF-8";
  }
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  xmlSetGenericErrorFunc(nullptr, ignoreGenericError);  // this thread's handler only
  // The length is passed to libxml2 as an int. Checked after decoding, which can lengthen the
  // text.
  if (bytes.size() > INT_MAX) failUnreadable(format, "fichier trop volumineux.");
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!ctxt) throw std::bad_alloc();
  ParseGuard guard;
  // The guard and the handler have to be in place before the read, which calls refuseDoctype with
  // this same context.
  ctxt->_private = &guard;
  ctxt->sax->internalSubset = refuseDoctype;
  // No NOENT, DTDLOAD or XINCLUDE: nothing is fetched or expanded; NONET on top.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  doc_ = xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options);
  // Tested before the general failure, which would throw MalformedXml and invite a reader to try a
  // looser form. The tree is freed by hand, as the destructor does not run when a constructor
  // throws.
  if (guard.sawDoctype) {
    if (doc_) xmlFreeDoc(doc_);
    doc_ = nullptr;
    failUnreadable(format, "déclaration DOCTYPE non acceptée.");
  }
  if (!doc_ || !xmlDocGetRootElement(doc_)) {
    // The error belongs to the context, so its line is taken while that is alive; 0 leaves the
    // line out of the message.
    const xmlError* error = xmlCtxtGetLastError(ctxt.get());
    int line = error ? error->line : 0;
    if (doc_) xmlFreeDoc(doc_);
    doc_ = nullptr;
    throw MalformedXml("Fichier " + std::string(format) + " illisible : " +
                       (line > 0 ? "XML mal formé à la ligne " + std::to_string(line) + "." : "XML mal formé."));
  }
}

XmlDocument::~XmlDocument() {
  if (doc_) xmlFreeDoc(doc_);
}

XmlElement XmlDocument::root() const { return XmlElement(xmlDocGetRootElement(doc_)); }

}  // namespace fendix
