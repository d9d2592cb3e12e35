#include "hls/transport_stream.h"

#include <gtest/gtest.h>

#include <ctime>

namespace mm::hls {
namespace {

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
  decoy += std::string(178, 'j') + "\x47" + std::string(40, 'j');
  const Case cases[] = {
      {"plain_stream", "", 5},
      {"png_header", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(60, '\0'), 5},
      {"header_with_stray_sync_bytes", decoy, 4},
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

std::string Cut(const std::string& segment, std::size_t piece, std::size_t searchLimit, std::size_t& skipped) {
  TransportStreamCutter cutter(searchLimit);
  std::string out;
  for (std::size_t at = 0; at < segment.size(); at += piece) cutter.Feed(std::string_view(segment).substr(at, piece), out);
  cutter.Finish(out);
  skipped = cutter.Skipped();
  return out;
}

// Bytes that never show three sync bytes 188 apart, however they arrive, are passed on as they
// are: a segment that is no transport stream must not lose its front to a guess.
TEST(TransportStreamTest, BytesWithoutThreeSyncBytesPassUnchanged) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t searchLimit;
  };
  std::string loneSyncAtEnd(5000, 'z');
  loneSyncAtEnd[10] = '\x47';
  loneSyncAtEnd[5000 - 150] = '\x47';  // no packet could follow it: not a start
  std::string twoSyncs = std::string(300, 'q') + '\x47' + std::string(187, 'q') + '\x47' + std::string(100, 'q');
  const Case cases[] = {
      {"lone_sync_near_the_end", loneSyncAtEnd, std::size_t{1} << 20},
      {"search_limit_passed", loneSyncAtEnd, 1000},
      {"two_syncs_only", twoSyncs, std::size_t{1} << 20},
      {"two_packets_behind_a_header", "GIF89a" + Packets(2), std::size_t{1} << 20},
      {"shorter_than_a_run", std::string(100, '\x47'), std::size_t{1} << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindTransportStreamStart(c.bytes), std::string::npos);
    for (std::size_t piece : {std::size_t{1}, std::size_t{100}, c.bytes.size()}) {
      std::size_t skipped = 1;
      EXPECT_TRUE(Cut(c.bytes, piece, c.searchLimit, skipped) == c.bytes) << "piece " << piece;
      EXPECT_EQ(skipped, 0u);
    }
  }
}

// Two thirds sync bytes, yet never three 188 apart: each piece used to rescan all that was
// held (seconds of CPU for half a MiB in small pieces). Each byte is now looked at once.
TEST(TransportStreamTest, SmallPiecesOfSyncBytesCostLinearTime) {
  std::string segment(512 * 1024, 'x');
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (i % (3 * kTsPacket) < 2 * kTsPacket) segment[i] = '\x47';
  }
  const std::clock_t before = std::clock();
  std::size_t skipped = 1;
  const std::string out = Cut(segment, 100, std::size_t{1} << 20, skipped);
  const double cpuSeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
  EXPECT_TRUE(out == segment);
  EXPECT_EQ(skipped, 0u);
  // A bound far above the linear scan (milliseconds, also under the sanitizers) and far below
  // the rescan (3-4 s optimised).
  EXPECT_LT(cpuSeconds, 1.5);
}

}  // namespace
}  // namespace mm::hls
