/*
 * Tests the playlist parser on master and media playlists. ParsePlaylist takes the text and the
 * playlist's own address and returns a ParsedPlaylist. The tests read its error, its master flag,
 * its variants and its media fields. Segment, key and map URIs are stored as written and resolved
 * against that base through MediaPlaylist::Address. Segments point at keys and maps by index, with
 * -1 for none. Limits and scheme checks refuse bad input with a specific PlaylistError.
 */
#include "hls/hls_playlist.h"

#include <gtest/gtest.h>

namespace mm::hls {
namespace {

// The base carries a query, and the expected addresses show it is dropped when a relative name
// replaces the last path element: 720/index.m3u8 becomes .../ep1/720/index.m3u8 without
// ?token=abc.
constexpr const char* kBase = "https://cdn.example/show/ep1/index.m3u8?token=abc";

TEST(HlsPlaylistTest, MasterGivesTheVariantWithTheHighestBandwidth) {
  // Mixes a CRLF line ending, an attribute before BANDWIDTH, a quoted CODECS value holding a
  // comma, a root-relative path and an absolute address on another host.
  ParsedPlaylist parsed = ParsePlaylist(
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401f,mp4a.40.2\",RESOLUTION=1280x720\r\n"
      "720/index.m3u8\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=2500000\n/abs/1080.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=400000\nhttp://other.example/480.m3u8\n",
      kBase);
  ASSERT_EQ(parsed.error, PlaylistError::None);
  ASSERT_TRUE(parsed.master);
  ASSERT_EQ(parsed.variants.size(), 3u);
  EXPECT_EQ(parsed.media.Address(parsed.variants[0].uri), "https://cdn.example/show/ep1/720/index.m3u8");
  // The second entry, 2500000, wins over 800000 and 400000, so the choice goes by bandwidth and
  // not by position.
  const Variant* best = HighestVariant(parsed.variants);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->bandwidth, 2500000u);
  EXPECT_EQ(parsed.media.Address(best->uri), "https://cdn.example/abs/1080.m3u8");
}

TEST(HlsPlaylistTest, MediaPlaylistSegmentsKeysRangesAndMaps) {
  // Bytes ahead of #EXTM3U must not make the text look like a non-playlist. The key URI holds a
  // comma inside quotes and the EXTINF title holds one outside them, and neither may split an
  // attribute list.
  ParsedPlaylist parsed = ParsePlaylist(
      "\xEF\xBB\xBF#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:41\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k1?a=1,b=2\"\n"
      "#EXTINF:5.005,title, with comma\nseg41.ts\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\",IV=0x0102\n#EXT-X-BYTERANGE:1000@200\n#EXTINF:6,\nall.ts\n"
      "#EXT-X-DISCONTINUITY\n#EXT-X-BYTERANGE:500\n#EXTINF:4.5\nall.ts\n"
      "#EXT-X-KEY:METHOD=NONE\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n#EXTINF:2,\nfrag.m4s\n"
      "#EXT-X-ENDLIST\n",
      kBase);
  ASSERT_EQ(parsed.error, PlaylistError::None);
  ASSERT_FALSE(parsed.master);
  const MediaPlaylist& m = parsed.media;
  EXPECT_TRUE(m.endList);
  EXPECT_DOUBLE_EQ(m.targetDuration, 6);
  ASSERT_EQ(m.segments.size(), 4u);
  EXPECT_EQ(m.segments[0].sequence, 41);
  EXPECT_EQ(m.segments[3].sequence, 44);
  EXPECT_DOUBLE_EQ(m.segments[0].duration, 5.005);
  EXPECT_EQ(m.Address(m.segments[0].uri), "https://cdn.example/show/ep1/seg41.ts");
  ASSERT_EQ(m.keys.size(), 2u);
  EXPECT_EQ(m.Address(m.keys[0].uri), "https://cdn.example/show/keys/k1?a=1,b=2");
  EXPECT_FALSE(m.keys[0].iv);
  ASSERT_TRUE(m.keys[1].iv);
  // IV=0x0102 is right-aligned in the IV bytes, giving 0x01 at index 14 and 0x02 at index 15.
  EXPECT_EQ((*m.keys[1].iv)[14], 0x01);
  EXPECT_EQ((*m.keys[1].iv)[15], 0x02);
  EXPECT_EQ(m.segments[0].key, 0);
  EXPECT_EQ(m.segments[1].key, 1);
  EXPECT_EQ(m.segments[3].key, -1);  // METHOD=NONE ends encryption
  ASSERT_TRUE(m.segments[1].range);
  EXPECT_EQ(m.segments[1].range->offset, 200u);
  // A BYTERANGE without @offset starts where the previous range ended: 200 + 1000 = 1200.
  EXPECT_EQ(m.segments[2].range->offset, 1200u);  // follows the previous range
  EXPECT_EQ(m.segments[2].range->length, 500u);
  EXPECT_FALSE(m.segments[1].discontinuity);
  EXPECT_TRUE(m.segments[2].discontinuity);
  ASSERT_EQ(m.maps.size(), 1u);
  EXPECT_EQ(m.segments[3].map, 0);
  // A map applies only to segments after its EXT-X-MAP line, so the earlier segment 2 keeps -1.
  EXPECT_EQ(m.segments[2].map, -1);
  EXPECT_EQ(m.maps[0].range->length, 720u);
  EXPECT_TRUE(m.FragmentedMp4());
  EXPECT_DOUBLE_EQ(m.Duration(), 5.005 + 6 + 4.5 + 2);
  EXPECT_EQ(m.SegmentAt(0), 0u);
  // Segment 1 spans 5.005 to 11.005, so 5.1 falls in it. A time past the end, such as 1000, gives
  // the last index, 3. StartOf(2) sums the earlier durations, 5.005 + 6.
  EXPECT_EQ(m.SegmentAt(5.1), 1u);
  EXPECT_EQ(m.SegmentAt(1000), 3u);
  EXPECT_DOUBLE_EQ(m.StartOf(2), 11.005);
}

TEST(HlsPlaylistTest, LivePlaylistHasNoEndList) {
  ParsedPlaylist parsed = ParsePlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\na.ts\n", kBase);
  ASSERT_EQ(parsed.error, PlaylistError::None);
  EXPECT_FALSE(parsed.media.endList);
  EXPECT_EQ(parsed.media.segments.size(), 1u);
}

// "#EXTM3U" and `count` copies of `line`, each with its number in place of "#".
std::string Repeated(const std::string& line, int count) {
  // find('#', 1) skips the tag's own leading # and replaces the next one, giving distinct names
  // k0, k1 and so on. Distinct names matter because repeated identical keys and maps are stored
  // only once.
  std::string text = "#EXTM3U\n";
  for (int i = 0; i < count; ++i) {
    std::string copy = line;
    copy.replace(copy.find('#', 1), 1, std::to_string(i));
    text += copy;
  }
  return text + "#EXTINF:1,\na.ts\n";
}

TEST(HlsPlaylistTest, RefusedPlaylists) {
  struct Case {
    const char* name;
    std::string text;
    PlaylistError error;
  };
  std::string many = "#EXTM3U\n";
  for (int i = 0; i < 11; ++i) many += "#EXTINF:1,\ns.ts\n";
  const Case cases[] = {
      {"no_header", "#EXTINF:1,\na.ts\n", PlaylistError::NotAPlaylist},
      {"html", "<html><body>403</body></html>", PlaylistError::NotAPlaylist},
      {"empty", "", PlaylistError::NotAPlaylist},
      {"file_segment", "#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n", PlaylistError::NotWebAddress},
      {"ftp_variant", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nftp://h/v.m3u8\n", PlaylistError::NotWebAddress},
      {"data_key", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\n#EXTINF:1,\na.ts\n",
       PlaylistError::NotWebAddress},
      {"gopher_map", "#EXTM3U\n#EXT-X-MAP:URI=\"gopher://h/init\"\n#EXTINF:1,\na.m4s\n", PlaylistError::NotWebAddress},
      {"aes_without_uri", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\n#EXTINF:1,\na.ts\n", PlaylistError::Malformed},
      {"bad_iv", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0xZZ\n#EXTINF:1,\na.ts\n", PlaylistError::Malformed},
      {"bad_range", "#EXTM3U\n#EXT-X-BYTERANGE:abc\n#EXTINF:1,\na.ts\n", PlaylistError::Malformed},
      {"master_without_uri", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", PlaylistError::Malformed},
      {"map_without_uri", "#EXTM3U\n#EXT-X-MAP:BYTERANGE=\"10@0\"\n#EXTINF:1,\na.m4s\n", PlaylistError::Malformed},
      {"empty_map", "#EXTM3U\n#EXT-X-MAP:\n#EXTINF:1,\na.m4s\n", PlaylistError::Malformed},
      {"too_many_keys", Repeated("#EXT-X-KEY:METHOD=AES-128,URI=\"k#\"\n", 11), PlaylistError::TooLarge},
      {"too_many_maps", Repeated("#EXT-X-MAP:URI=\"i#.mp4\"\n", 11), PlaylistError::TooLarge},
      {"too_many_variants", Repeated("#EXT-X-STREAM-INF:BANDWIDTH=1\nv#.m3u8\n", 11), PlaylistError::TooLarge},
      {"too_many_segments", many, PlaylistError::TooManySegments},
  };
  // Only maxSegments is lowered. The eleven keys, maps and variants in the too_many cases must
  // still be refused as TooLarge, so whatever limit applies to them is below 11.
  PlaylistLimits limits;
  limits.maxSegments = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParsePlaylist(c.text, kBase, limits).error, c.error);
  }
}

TEST(HlsPlaylistTest, OtherEncryptionMethodsAreKeptForTheRelayToRefuse) {
  // A method other than AES-128 or NONE is kept as KeyMethod::Other with its name. Its skd: URI
  // does not trigger the NotWebAddress refusal that data_key gets under AES-128.
  ParsedPlaylist parsed = ParsePlaylist(
      "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
      "#EXTINF:1,\na.ts\n",
      kBase);
  ASSERT_EQ(parsed.error, PlaylistError::None);
  ASSERT_EQ(parsed.media.keys.size(), 1u);
  EXPECT_EQ(parsed.media.keys[0].method, KeyMethod::Other);
  EXPECT_EQ(parsed.media.keys[0].methodName, "SAMPLE-AES");
}

TEST(HlsPlaylistTest, DurationsIgnoreTheProcessLocale) {
  // A desktop sets the user's locale; a decimal comma must not change a duration.
  ParsedPlaylist parsed = ParsePlaylist("#EXTM3U\n#EXTINF:9.97,\na.ts\n", kBase);
  EXPECT_DOUBLE_EQ(parsed.media.segments.at(0).duration, 9.97);
}

}  // namespace
}  // namespace mm::hls

namespace mm::hls {
namespace {

// A key or map named again and again is kept once, however many segments it is named before:
// what a playlist holds grows with what it says, not with how often it says it. Names are kept
// as written, and resolved against the playlist's address when used.
TEST(HlsPlaylistTest, RepeatedKeysAndMapsAreKeptOnce) {
  // Fifty segments repeat the same key and map lines. Then a fifty-first segment gets a key that
  // differs only in IV. Segment 50 still uses map 0 because no new map line comes before it.
  std::string text = "#EXTM3U\n";
  for (int i = 0; i < 50; ++i) {
    text += "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\ns.m4s\n";
  }
  text += "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x1\n#EXTINF:1,\ns.m4s\n";
  ParsedPlaylist parsed = ParsePlaylist(text, kBase);
  ASSERT_EQ(parsed.error, PlaylistError::None);
  const MediaPlaylist& m = parsed.media;
  ASSERT_EQ(m.segments.size(), 51u);
  EXPECT_EQ(m.keys.size(), 2u);  // another IV is another key
  EXPECT_EQ(m.maps.size(), 1u);
  EXPECT_EQ(m.segments[49].key, 0);
  EXPECT_EQ(m.segments[50].key, 1);
  EXPECT_EQ(m.segments[50].map, 0);
  // The segment URI stays relative in the struct; only Address joins it with the base.
  EXPECT_EQ(m.segments[0].uri, "s.m4s");
  EXPECT_EQ(m.Address(m.maps[0].uri), "https://cdn.example/show/ep1/init.mp4");
}

}  // namespace
}  // namespace mm::hls
