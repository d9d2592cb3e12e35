#pragma once
// From a play address to the media playlist the relay streams: a master playlist leads to its
// variant with the highest bandwidth, and so on (a master may name masters), until a media
// playlist; a chain that comes back to an address it passed ends with a status.

#include <string>

#include "relay/hls_playlist.h"
#include "relay/relay_status.h"

namespace mm {
class AbortSignal;
}

namespace mm::relay {

struct LoadedPlaylist {
  RelayFailure failure = RelayFailure::None;
  MediaPlaylist media;
  std::string url;  // the media playlist's own address (after redirects), for live reloads
};

// A playlist text of more than this is not read: 100,000 segment lines fit with room.
inline constexpr std::size_t kMaxPlaylistBytes = std::size_t{32} << 20;

// `localNetworkAllowed`: whether the playlists may be on the user's own network (OriginAnswer).
LoadedPlaylist LoadMediaPlaylist(const std::string& url, const PlaylistLimits& limits, const AbortSignal* abort,
                                 bool localNetworkAllowed);

// The failure a parse error stands for.
RelayFailure FailureOf(PlaylistError error);

}  // namespace mm::relay
