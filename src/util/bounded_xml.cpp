#include "util/bounded_xml.h"

namespace mm {

namespace {

// Stops at the first element deeper than the limit. pugixml's traversal keeps no stack of its
// own: it climbs back through the parent links.
class DepthProbe : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    // The document's own children are at depth 0, so an element's level is depth() + 1.
    if (node.type() == pugi::node_element && depth() >= kMaxXmlDepth) tooDeep = true;
    return !tooDeep;
  }
  bool tooDeep = false;
};

}  // namespace

bool LoadBoundedXml(pugi::xml_document& document, std::string_view bytes, unsigned options,
                    pugi::xml_encoding encoding) {
  if (document.load_buffer(bytes.data(), bytes.size(), options, encoding)) {
    DepthProbe probe;
    document.traverse(probe);
    if (!probe.tooDeep) return true;
  }
  document.reset();
  return false;
}

}  // namespace mm
