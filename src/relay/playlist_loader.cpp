/*
 * Follows master playlists down to a media playlist, fetching at most kMaxHops addresses and
 * mapping each fetch or parse outcome to a RelayFailure. Both the requested and the redirected
 * addresses are remembered, so coming back to either one ends as PlaylistLoop.
 */
#include "relay/playlist_loader.h"

#include <set>

#include "http/curl_transfer.h"
#include "relay/origin_client.h"

namespace mm::relay {

namespace {
constexpr int kMaxHops = 8;  // masters naming masters; real ones use one
}

RelayFailure FailureOf(PlaylistError error) {
  switch (error) {
    case PlaylistError::None: return RelayFailure::None;
    case PlaylistError::NotAPlaylist: return RelayFailure::NotAPlaylist;
    case PlaylistError::TooManySegments: return RelayFailure::TooManySegments;
    case PlaylistError::NotWebAddress: return RelayFailure::NotWebAddress;
    // A malformed playlist is reported the same way as one that is not a playlist.
    case PlaylistError::Malformed: return RelayFailure::NotAPlaylist;
  }
  // Reached only for a value outside the enum's named cases.
  return RelayFailure::NotAPlaylist;
}

LoadedPlaylist LoadMediaPlaylist(const std::string& url, const PlaylistLimits& limits, const AbortSignal* abort,
                                 bool localNetworkAllowed) {
  LoadedPlaylist loaded;
  std::set<std::string> visited;
  std::string next = url;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    if (!visited.insert(next).second) {
      loaded.failure = RelayFailure::PlaylistLoop;
      return loaded;
    }
    OriginAnswer answer = FetchWhole(next, kMaxPlaylistBytes, abort, localNetworkAllowed);
    if (answer.refusedAddress) {
      loaded.failure = RelayFailure::LocalNetworkAddress;
      return loaded;
    }
    if (answer.overCap) {
      // A text over kMaxPlaylistBytes is reported as too many segments.
      loaded.failure = RelayFailure::TooManySegments;
      return loaded;
    }
    if (!answer.ok) {
      // A failed fetch of an address that is not a web address is reported as NotWebAddress rather
      // than as unreachable.
      loaded.failure = IsWebUrl(next) ? RelayFailure::PlaylistUnreachable : RelayFailure::NotWebAddress;
      return loaded;
    }
    // A redirect's target counts as passed too.
    visited.insert(answer.effectiveUrl);
    ParsedPlaylist parsed = ParsePlaylist(answer.body, answer.effectiveUrl, limits);
    if (parsed.error != PlaylistError::None) {
      loaded.failure = FailureOf(parsed.error);
      return loaded;
    }
    if (!parsed.master) {
      // Only a finished playlist with no segments counts as empty. A live playlist that has no
      // segments yet is accepted.
      if (parsed.media.segments.empty() && parsed.media.endList) {
        loaded.failure = RelayFailure::EmptyPlaylist;
        return loaded;
      }
      loaded.media = std::move(parsed.media);
      loaded.url = answer.effectiveUrl;
      return loaded;
    }
    next = HighestVariant(parsed.variants)->uri;
  }
  // Eight hops that are all masters also end here, as a loop.
  loaded.failure = RelayFailure::PlaylistLoop;
  return loaded;
}

}  // namespace mm::relay
