#pragma once
// An XML statement (OFX 2, CAMT.053) parsed by libxml2 from memory, and the few ways the
// readers walk it. libxml2 stays out of this header.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace fendix {

// An element of an XmlDocument; valid while the document lives. Names are compared
// without their namespace prefix.
class XmlElement {
 public:
  explicit XmlElement(_xmlNode* node = nullptr) : node_(node) {}
  explicit operator bool() const { return node_ != nullptr; }
  std::string_view name() const;
  // The first child element of that name, or an empty element.
  XmlElement child(std::string_view name) const;
  // Every child element of that name, in document order.
  std::vector<XmlElement> children(std::string_view name) const;
  // Every element of that name below this one, in document order (not below a match).
  std::vector<XmlElement> descendants(std::string_view name) const;
  // The first element of that name below this one, or an empty element.
  XmlElement descendant(std::string_view name) const;
  // The text inside, trimmed ("" for an empty element).
  std::string text() const;

 private:
  _xmlNode* node_;
};

class XmlDocument {
 public:
  // Parses from memory with no network, no DTD and no entity expansion: a document that
  // declares a DTD is refused. UTF-8 bytes and bytes in an encoding their declaration
  // names are read as they are; UTF-16 behind its mark, and bytes that are not UTF-8
  // under no declaration (or a false UTF-8 one), are decoded as decodeStatementBytes does.
  // Fails with "Fichier " + `format` + " illisible : …".
  XmlDocument(std::string_view bytes, std::string_view format);
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  XmlElement root() const;

 private:
  _xmlDoc* doc_ = nullptr;
};

// The failure of a document that is not well-formed XML (a DOCTYPE is refused with a
// plain runtime_error): a reader that knows a looser form of its format may try that.
struct MalformedXml : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "Fichier " + format + " illisible : " + reason, as a runtime_error.
[[noreturn]] void failUnreadable(std::string_view format, std::string_view reason);

}  // namespace fendix
