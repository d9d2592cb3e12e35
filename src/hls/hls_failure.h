#pragma once
// Why reading an HLS programme (its playlists, keys and segments) or a file from its origin did
// not succeed. The relay and the downloads each turn it into their own words.

namespace mm::hls {

enum class HlsFailure {
  None,
  PlaylistUnreachable,
  NotAPlaylist,
  TooManySegments,
  PlaylistTooLarge,     // a text over the cap, or more keys, maps or variants than segments may be
  PlaylistLoop,         // a master playlist that leads back to itself
  TooManyLevels,        // masters naming masters, more levels than any real one has
  StartTimedOut,        // the playlists and keys took longer than a cast may wait
  NotWebAddress,        // an address that is not http(s)
  EmptyPlaylist,
  UnsupportedEncryption,
  KeyUnreachable,
  BadKey,               // longer than 64 bytes, or not 16
  SegmentTooLarge,
  SegmentUnreachable,
  DecryptionFailed,
  LiveReloadFailed,     // a live playlist that could not be reloaded three times in a row
  OriginUnreachable,    // a file origin that does not answer
  NoLocalAddress,       // the relay could not listen on the adapter
  LocalNetworkAddress,  // an address (or a redirect) that leads into the user's own network
};

}  // namespace mm::hls
