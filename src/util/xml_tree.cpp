/*
 * Parses an XML document once and answers slash-separated path queries on it. Document keeps the
 * tree, its encoding and a one-step cache, and Find walks a path from the root element to the node
 * that Text, Attribute, ChildCount and Has read. Entities stay encoded in the parsed values and
 * are decoded on reading by DecodeXmlEntities. Load clears the tree and the cache before parsing,
 * so nodes cached from an earlier document are not reused.
 */
#include "util/xml_tree.h"

#include <charconv>
#include "util/bounded_xml.h"
#include "util/encoding.h"
#include "util/text.h"

namespace mm {

struct XmlTree::Document {
  pugi::xml_document doc;
  bool loaded = false;
  XmlEncoding encoding = XmlEncoding::kProgramText;
  // The last "@N" step taken: readers walk lists element by element ("@1", "@2", ...), and
  // starting from the last one found keeps reading a list of n elements linear, not quadratic.
  mutable pugi::xml_node lastParent, lastChild;
  mutable int lastPosition = 0;

  void Forget() {
    lastParent = lastChild = pugi::xml_node();
    lastPosition = 0;
  }

  pugi::xml_node NthElement(pugi::xml_node parent, int wanted) const {
    pugi::xml_node child = parent.first_child();
    int seen = 0;
    // Resuming needs the same parent and a position at or past the cached one. seen restarts one
    // short because the loop counts lastChild again: after "@3", a request for "@5" starts at the
    // third element with seen 2 and stops when seen reaches 5.
    if (parent == lastParent && lastPosition > 0 && wanted >= lastPosition) {
      child = lastChild;
      seen = lastPosition - 1;
    }
    for (; child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element && ++seen == wanted) break;
    }
    if (child) {
      lastParent = parent;
      lastChild = child;
      lastPosition = wanted;
    }
    return child;
  }

  pugi::xml_node Find(std::string_view path) const {
    if (!loaded) return {};
    pugi::xml_node root = doc.document_element();
    std::vector<std::string> steps = Split(path, "/");
    // The first step must name the root element: for root "a", "a/b/@2" takes the first child
    // element named b, then its second element child. A path starting with "/" has an empty first
    // step and finds nothing.
    if (steps.empty() || steps[0] != root.name()) return {};
    pugi::xml_node node = root;
    for (std::size_t i = 1; i < steps.size() && node; ++i) {
      const std::string& step = steps[i];
      if (!step.empty() && step[0] == '@') {
        int wanted = 0;
        auto [end, ec] = std::from_chars(step.data() + 1, step.data() + step.size(), wanted);
        // Only a whole positive decimal counts: "@0", "@-1", "@2x" and a bare "@" find nothing.
        if (ec != std::errc() || end != step.data() + step.size() || wanted < 1) return {};
        node = NthElement(node, wanted);
      } else {
        node = node.child(step.c_str());
      }
    }
    return node;
  }
};

namespace {

std::string CodePointText(std::uint32_t cp, XmlEncoding encoding) {
  if (encoding == XmlEncoding::kProgramText) return CodePointToAnsi(cp);
  // Zero, surrogates and values past 0x10FFFF have no UTF-8 form of their own, so they become
  // U+FFFD.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  std::string utf8;
  AppendUtf8(utf8, cp);
  return utf8;
}

}  // namespace

std::string DecodeXmlEntities(std::string_view text, XmlEncoding encoding) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] != '&') {
      out += text[pos++];
      continue;
    }
    std::size_t semi = text.find(';', pos);
    // An '&' with no ';' within the next 12 bytes is copied as it is, as is one with an unknown
    // name; the bytes after it are then read as plain text.
    if (semi == std::string_view::npos || semi - pos > 12) {
      out += text[pos++];
      continue;
    }
    std::string_view name = text.substr(pos + 1, semi - pos - 1);
    std::string replacement;
    if (name == "lt") replacement = "<";
    else if (name == "gt") replacement = ">";
    else if (name == "amp") replacement = "&";
    else if (name == "quot") replacement = "\"";
    else if (name == "apos") replacement = "'";
    else if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // "&#65;" and "&#x41;" both give 65. A reference with no digits, with other characters or
      // with a value beyond 32 bits stays literal.
      if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
        replacement = CodePointText(cp, encoding);
      }
    }
    if (replacement.empty()) {
      out += text[pos++];
      continue;
    }
    out += replacement;
    pos = semi + 1;
  }
  return out;
}

XmlTree::XmlTree() : document_(std::make_unique<Document>()) {}
XmlTree::~XmlTree() = default;

bool XmlTree::Load(std::string_view bytes, XmlEncoding encoding) {
  Clear();
  document_->encoding = encoding;
  if (bytes.empty()) return false;
  // Entities are decoded by us (parse_escapes off), so that character references come out in
  // the document's encoding, code page 936 too; the buffer is declared UTF-8 so that pugixml
  // passes every byte through untouched.
  unsigned options = (pugi::parse_default & ~pugi::parse_escapes);
  document_->loaded = LoadBoundedXml(document_->doc, bytes, options, pugi::encoding_utf8) &&
                      document_->doc.document_element();
  // A parse without a root element also fails, and the tree is emptied.
  if (!document_->loaded) document_->doc.reset();
  return document_->loaded;
}

void XmlTree::Clear() {
  document_->Forget();
  document_->doc.reset();
  document_->loaded = false;
}

std::string XmlTree::Text(std::string_view path) const {
  pugi::xml_node node = document_->Find(path);
  if (!node) return {};
  std::string out;
  // Character data of the element and everything below it, without recursion.
  pugi::xml_node current = node.first_child();
  while (current) {
    // Character data is decoded, CDATA is taken raw, and other node types add nothing:
    // <a>x<b>y</b>z</a> read at a gives "xyz".
    if (current.type() == pugi::node_pcdata) out += DecodeXmlEntities(current.value(), document_->encoding);
    else if (current.type() == pugi::node_cdata) out += current.value();
    if (current.type() == pugi::node_element && current.first_child()) {
      current = current.first_child();
      continue;
    }
    while (current && current != node && !current.next_sibling()) current = current.parent();
    if (!current || current == node) break;
    current = current.next_sibling();
  }
  return out;
}

std::string XmlTree::Attribute(std::string_view path, std::string_view name) const {
  pugi::xml_node node = document_->Find(path);
  if (!node) return {};
  pugi::xml_attribute attribute = node.attribute(std::string(name).c_str());
  return attribute ? DecodeXmlEntities(attribute.value(), document_->encoding) : std::string();
}

int XmlTree::ChildCount(std::string_view path) const {
  pugi::xml_node node = document_->Find(path);
  int count = 0;
  // A path that is not found gives a null node, which has no children, so the count is 0.
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) ++count;
  }
  return count;
}

bool XmlTree::Has(std::string_view path) const { return static_cast<bool>(document_->Find(path)); }

std::string XmlTree::RootName() const {
  return document_->loaded ? document_->doc.document_element().name() : std::string();
}

}  // namespace mm
