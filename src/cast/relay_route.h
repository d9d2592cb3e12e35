#pragma once
// Whether an address goes to a renderer as it is or through the relay on this computer. What a
// renderer plays is told by its ConnectionManager sink list; HLS playlists, https and CDNs that
// want headers are what most TVs outside a few brands cannot play, so an HLS address goes
// through the relay at once when the sink list names no HLS type, and anything the list does
// not name is tried as it is first and relayed once when the renderer refuses it or never
// plays it.

#include <string>
#include <string_view>

namespace mm {

enum class CastRoute {
  Direct,     // as it is, and nothing else
  TryDirect,  // as it is first; through the relay once when the renderer refuses or never plays it
  Relay,      // through the relay at once
};

// Whether a sink list ("http-get:*:video/mp4:*,...") names `mime` or a "*" type; case aside.
bool SinkNamesType(std::string_view sink, std::string_view mime);
// Whether it names any of the HLS playlist types.
bool SinkNamesHls(std::string_view sink);

// `sink` is "" when the renderer did not tell it; `fileMime` the type an address that is no
// playlist is sent as.
CastRoute ChooseRoute(std::string_view address, bool hls, std::string_view fileMime, std::string_view sink);

}  // namespace mm
