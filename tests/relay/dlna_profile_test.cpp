/*
 * Checks the DLNA helpers: which transport-stream MIME type to offer from a renderer's sink
 * protocol list, the content-features and protocol-info strings, and reading and answering
 * time-seek headers.
 */
#include "relay/dlna_profile.h"

#include <gtest/gtest.h>

namespace mm::relay {
namespace {

// An empty sink list and a list with no http-get MP2T entry both give video/mpeg, while an
// http-get entry for video/MP2T comes back lowercased as video/mp2t, so the match ignores case but
// entries for other protocols are skipped.
TEST(DlnaProfileTest, TransportStreamTypeFollowsTheSinkList) {
  struct Case {
    const char* name;
    const char* sink;
    const char* mime;
  };
  const Case cases[] = {
      {"unknown_sink", "", "video/mpeg"},
      {"video_mpeg_listed", "http-get:*:video/mp4:*,http-get:*:video/mpeg:DLNA.ORG_PN=MPEG_TS_HD_NA_ISO", "video/mpeg"},
      {"only_mp2t", "http-get:*:video/mp4:*,http-get:*:video/MP2T:*", "video/mp2t"},
      {"only_timestamped_type", "http-get:*:video/vnd.dlna.mpeg-tts:DLNA.ORG_PN=AVC_TS_HD_EU", "video/vnd.dlna.mpeg-tts"},
      {"mp2t_for_another_protocol_only", "rtsp-rtp-udp:*:video/mp2t:*", "video/mpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransportStreamMime(c.sink), c.mime);
  }
}

TEST(DlnaProfileTest, ContentFeaturesSayWhatIsOffered) {
  EXPECT_EQ(ContentFeatures(true, false), "DLNA.ORG_OP=10;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000");
  // Only the first 15 characters are compared, so these cases check the OP value chosen by the two
  // flags and not the rest of the string.
  EXPECT_EQ(ContentFeatures(false, true).substr(0, 15), "DLNA.ORG_OP=01;");
  EXPECT_EQ(ContentFeatures(false, false).substr(0, 15), "DLNA.ORG_OP=00;");
  EXPECT_EQ(ProtocolInfo("video/mpeg", "DLNA.ORG_OP=10"), "http-get:*:video/mpeg:DLNA.ORG_OP=10");
}

TEST(DlnaProfileTest, TimeSeekHeaders) {
  struct Case {
    const char* header;
    bool ok;
    double seconds;
  };
  // The start of the npt range is all that comes back: 0:01:02.5 is 62 + 0.5 = 62.5 seconds, and
  // an end such as -60.0 is ignored, while a bytes unit, an empty start or a non-number fails.
  const Case cases[] = {
      {"npt=12.5-", true, 12.5}, {"npt=0:01:02.5-", true, 62.5}, {"npt=1:00:00-1:30:00", true, 3600},
      {"npt=30-60.0", true, 30}, {"NPT=5-", true, 5},           {"bytes=0-", false, 0},
      {"npt=-", false, 0},       {"npt=abc-", false, 0},        {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // Preset to -1 and compared only when parsing succeeds, so a failed parse may leave it
    // untouched.
    double seconds = -1;
    EXPECT_EQ(ParseTimeSeek(c.header, seconds), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds);
    }
  }
  // The answer gives start, end and total with three decimals each.
  EXPECT_EQ(TimeSeekAnswer(12, 600.25, 600.25), "npt=12.000-600.250/600.250");
}

}  // namespace
}  // namespace mm::relay
