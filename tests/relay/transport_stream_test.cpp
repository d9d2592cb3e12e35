/*
 * Checks that the finder and the cutter place the start of a transport stream just after any
 * leading header, drop that header, and let bytes with no stream start through unchanged. Each
 * case is fed to the cutter in pieces of 1, 7, 188 and 100000 bytes, so the result must not depend
 * on where the input is split.
 */
#include "relay/transport_stream.h"

#include <gtest/gtest.h>

namespace mm::relay {
namespace {

// Each packet is the 0x47 sync byte plus 187 fill bytes whose letter changes from packet to
// packet, so output that is misaligned by a whole packet would not compare equal.
std::string Packets(int count) {
  std::string ts;
  for (int i = 0; i < count; ++i) {
    ts += '\x47';
    ts += std::string(187, static_cast<char>('a' + i % 20));
  }
  return ts;
}

TEST(TransportStreamTest, StreamStartsAtThreeSyncBytes188Apart) {
  struct Case {
    const char* name;
    std::string header;
    int packets;
  };
  // A JPEG-like header holding stray 0x47 bytes, one of them with another 188 bytes on.
  std::string decoy = "\xFF\xD8\xFF\xE0" + std::string(10, '\x47');
  // The stray 0x47 at offset 4 has another at offset 192, which is 188 bytes on. The header is 233
  // bytes long, so offset 380 falls 147 bytes into the first packet, on a fill byte. Two sync
  // bytes in a row are therefore not enough to mark the start.
  decoy += std::string(178, 'j') + "\x47" + std::string(40, 'j');
  // The two-packet case holds only two sync bytes, yet the start is still expected right after the
  // header.
  const Case cases[] = {
      {"plain_stream", "", 5},
      {"png_header", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(60, '\0'), 5},
      {"header_with_stray_sync_bytes", decoy, 4},
      {"two_packets_only", "GIF89a", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ts = Packets(c.packets);
    std::string segment = c.header + ts;
    EXPECT_EQ(FindTransportStreamStart(segment), c.header.size());
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{188}, std::size_t{100000}}) {
      TransportStreamCutter cutter;
      std::string out;
      for (std::size_t at = 0; at < segment.size(); at += piece) cutter.Feed(std::string_view(segment).substr(at, piece), out);
      cutter.Finish(out);
      EXPECT_TRUE(out == ts) << "piece " << piece;
      EXPECT_EQ(cutter.Skipped(), c.header.size());
    }
  }
}

TEST(TransportStreamTest, BytesWithoutAStreamPassUnchanged) {
  std::string other(5000, 'z');
  other[10] = '\x47';
  EXPECT_EQ(FindTransportStreamStart(other), std::string::npos);
  // The cutter is limited to 1000 bytes. The only 0x47 sits at offset 10 and no packet follows it,
  // so the cutter gives up and must pass all 5000 bytes through, including the 3000 fed in the
  // first call.
  TransportStreamCutter small(1000);  // gives up after 1000 bytes without a start
  std::string out;
  small.Feed(other.substr(0, 3000), out);
  small.Feed(other.substr(3000), out);
  small.Finish(out);
  EXPECT_TRUE(out == other);
}

}  // namespace
}  // namespace mm::relay
