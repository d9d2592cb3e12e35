#pragma once
// How the relay offers its stream to a TV: the MIME type, the DLNA content features (which
// seek operations and transfer modes the server supports) and the DIDL-Lite protocolInfo that
// carries both, consistent with each other and with what the server really does.
//
// A relayed HLS stream is MPEG-2 transport stream in 188-byte packets whose codecs and frame
// size the relay does not know, so no DLNA.ORG_PN is claimed: a wrong profile name makes TVs
// refuse, a missing one is accepted. The type is video/mpeg, DLNA's own type for 188-byte
// ("_ISO") transport streams and the one DLNA media servers serve .ts files as; a TV whose
// sink list names only video/mp2t (or the vendor type of timestamped streams) gets that one.

#include <string>
#include <string_view>

namespace mm::relay {

enum class OfferKind { TransportStream, FragmentedMp4, File };

// The MIME type for a relayed transport stream, chosen against the renderer's
// ConnectionManager sink list ("" when unknown: the default, video/mpeg).
std::string TransportStreamMime(std::string_view sinkProtocolInfo);

// contentFeatures.dlna.org: DLNA.ORG_OP (time seek, byte seek), DLNA.ORG_CI=0 (the bytes are
// the origin's, not transcoded) and DLNA.ORG_FLAGS: streaming and background transfer,
// connection stalling (a paused TV holds the connection) and DLNA 1.5.
std::string ContentFeatures(bool timeSeek, bool byteSeek);

// "http-get:*:MIME:FEATURES", for the res element of the DIDL-Lite metadata.
std::string ProtocolInfo(std::string_view mime, std::string_view contentFeatures);

// "npt=12.5-" or "npt=0:01:02.5-30" to its start in seconds; false when unreadable.
bool ParseTimeSeek(std::string_view header, double& startSeconds);
// "npt=START-END/DURATION" with three decimals, for the answer's TimeSeekRange.dlna.org.
std::string TimeSeekAnswer(double start, double end, double duration);

}  // namespace mm::relay
