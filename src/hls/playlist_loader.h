#pragma once
// From a play address to the media playlist the relay streams or a download saves: a master playlist leads to its
// variant with the highest bandwidth, and so on (a master may name masters), until a media
// playlist; a chain that comes back to an address it passed ends with a status, and so does
// one that goes on for too many levels or past its deadline.

#include <chrono>
#include <optional>
#include <string>

#include "hls/hls_failure.h"
#include "hls/hls_playlist.h"

namespace mm {
class AbortSignal;
}

namespace mm::hls {

struct LoadedPlaylist {
  HlsFailure failure = HlsFailure::None;
  MediaPlaylist media;  // media.url: its own address (after redirects), for live reloads
};

// A playlist text of more than this is not read: 100,000 segment lines fit with room.
inline constexpr std::size_t kMaxPlaylistBytes = std::size_t{32} << 20;
// Masters naming masters: real ones use one level.
inline constexpr int kMaxPlaylistLevels = 8;

using Deadline = std::chrono::steady_clock::time_point;

// Reads the playlist at `url` down to a media playlist. Each fetch gets the time left before
// `deadline` when there is one (at most a minute each): an origin that trickles its playlists
// cannot hold a cast for longer than that. `localNetworkAllowed`: whether the playlists may be
// on the user's own network (TransferRequest).
LoadedPlaylist LoadMediaPlaylist(const std::string& url, const PlaylistLimits& limits, const AbortSignal* abort,
                                 bool localNetworkAllowed, std::optional<Deadline> deadline = std::nullopt);

// Milliseconds from now to `deadline`, at most `cap`; 0 once it has passed. `cap` without one.
long MillisecondsLeft(std::optional<Deadline> deadline, long cap);

// The failure a parse error stands for.
HlsFailure FailureOf(PlaylistError error);

}  // namespace mm::hls
