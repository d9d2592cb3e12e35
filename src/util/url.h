#pragma once
// Web addresses joined as a browser joins them (RFC 3986, section 5): a renderer's control URL
// is resolved against its URLBase or the address of its description.

#include <string>
#include <string_view>

namespace mm {

// `reference` resolved against the absolute address `base`: an absolute reference is kept
// (its dot segments removed), "//host/..." takes the base's scheme, "/path" replaces the base's
// path, "path" and "../path" are relative to the base's folder, an empty reference is the base
// without its fragment. The fragment of the result is dropped: it is never sent.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// The extension of the address's path, lower-case with its dot (".m3u8"); "" when the last
// segment of the path has none. The query and the fragment are not part of the path.
std::string UrlPathExtension(std::string_view url);

}  // namespace mm
