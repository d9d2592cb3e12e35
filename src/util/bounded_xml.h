#pragma once
// XML documents from the network or from disk, read by pugixml with a bound on their nesting,
// so that every walk over one of them knows how deep it can go.

#include <pugixml.hpp>

#include <string_view>

namespace mm {

// Device descriptions, SOAP answers and catalogue answers nest a dozen elements or so; a
// document whose elements nest deeper than this is taken for no document at all.
inline constexpr int kMaxXmlDepth = 512;

// Loads `bytes` into `document` as pugixml's load_buffer does with `options` and `encoding`.
// False, and an empty document, when they are not well-formed XML or nest deeper than
// kMaxXmlDepth elements.
bool LoadBoundedXml(pugi::xml_document& document, std::string_view bytes, unsigned options,
                    pugi::xml_encoding encoding);

}  // namespace mm
