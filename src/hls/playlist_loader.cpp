/*
 * Follows a playlist address down to a media playlist. Each level is fetched within what remains
 * of an optional deadline and parsed against its address after redirects, and a master leads on to
 * its highest-bandwidth variant. Loops, too many levels, oversized or refused answers, parse
 * errors and an empty finished playlist end the search with an HlsFailure.
 */
#include "hls/playlist_loader.h"

#include <algorithm>
#include <set>

#include "hls/origin_client.h"
#include "http/curl_transfer.h"

namespace mm::hls {

namespace {
constexpr long kFetchTimeoutMs = 60000;
}

// Clamps the time left to 0..cap: with 90 s left and a cap of 60000 it gives 60000, and past the
// deadline it gives 0.
long MillisecondsLeft(std::optional<Deadline> deadline, long cap) {
  if (!deadline) return cap;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return std::clamp<long>(static_cast<long>(left.count()), 0, cap);
}

HlsFailure FailureOf(PlaylistError error) {
  switch (error) {
    case PlaylistError::None: return HlsFailure::None;
    case PlaylistError::NotAPlaylist: return HlsFailure::NotAPlaylist;
    case PlaylistError::TooManySegments: return HlsFailure::TooManySegments;
    case PlaylistError::TooLarge: return HlsFailure::PlaylistTooLarge;
    case PlaylistError::NotWebAddress: return HlsFailure::NotWebAddress;
    // A malformed playlist is reported as not a playlist.
    case PlaylistError::Malformed: return HlsFailure::NotAPlaylist;
  }
  return HlsFailure::NotAPlaylist;
}

LoadedPlaylist LoadMediaPlaylist(const std::string& url, const PlaylistLimits& limits, const AbortSignal* abort,
                                 bool localNetworkAllowed, std::optional<Deadline> deadline) {
  LoadedPlaylist loaded;
  std::set<std::string> visited;
  std::string next = url;
  for (int level = 0; level < kMaxPlaylistLevels; ++level) {
    // Addresses reached through redirects are in the set too, so a loop through a redirect is
    // caught.
    if (!visited.insert(next).second) {
      loaded.failure = HlsFailure::PlaylistLoop;
      return loaded;
    }
    const long timeoutMs = MillisecondsLeft(deadline, kFetchTimeoutMs);
    if (timeoutMs <= 0) {
      loaded.failure = HlsFailure::StartTimedOut;
      return loaded;
    }
    OriginAnswer answer = FetchWhole(next, kMaxPlaylistBytes, abort, localNetworkAllowed, timeoutMs);
    if (answer.refusedAddress) {
      loaded.failure = HlsFailure::LocalNetworkAddress;
      return loaded;
    }
    if (answer.overCap) {
      loaded.failure = HlsFailure::PlaylistTooLarge;
      return loaded;
    }
    if (!answer.ok) {
      // After a failed fetch, a non-web address or a spent deadline explains it before the origin
      // is called unreachable.
      loaded.failure = !IsWebUrl(next)                                     ? HlsFailure::NotWebAddress
                       : MillisecondsLeft(deadline, kFetchTimeoutMs) <= 0 ? HlsFailure::StartTimedOut
                                                                          : HlsFailure::PlaylistUnreachable;
      return loaded;
    }
    // A redirect's target counts as passed too.
    visited.insert(answer.effectiveUrl);
    ParsedPlaylist parsed = ParsePlaylist(answer.body, answer.effectiveUrl, limits);
    answer.body = Bytes();  // the text's memory goes before the next level's comes
    if (parsed.error != PlaylistError::None) {
      loaded.failure = FailureOf(parsed.error);
      return loaded;
    }
    if (!parsed.master) {
      // An empty playlist without ENDLIST is accepted, since a live playlist is reloaded while it
      // plays.
      if (parsed.media.segments.empty() && parsed.media.endList) {
        loaded.failure = HlsFailure::EmptyPlaylist;
        return loaded;
      }
      loaded.media = std::move(parsed.media);
      return loaded;
    }
    // Not null: the parser marks a master without variants Malformed. The variant's address
    // resolves against the master's address after redirects.
    next = parsed.media.Address(HighestVariant(parsed.variants)->uri);
  }
  loaded.failure = HlsFailure::TooManyLevels;
  return loaded;
}

}  // namespace mm::hls
