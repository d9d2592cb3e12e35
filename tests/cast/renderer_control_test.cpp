// Reading a renderer's answers: play times, transport states, the output arguments of an
// action, and where its two services are.
#include <gtest/gtest.h>

#include "cast/renderer_control.h"
#include "support/stand_in_renderer.h"

namespace mm::test {
namespace {

TEST(RendererControlTest, PlayTimes) {
  const struct {
    const char* text;
    int seconds;
  } rows[] = {{"0:00:00", 0},        {"0:01:05", 65},       {"01:01:05", 3665},    {"12:00:00.000", 43200},
              {"0:00:07.5/10", 7},   {"100:00:00", 360000}, {" 0:00:09 ", 9},      {"+0:00:03", 3},
              {"NOT_IMPLEMENTED", -1}, {"", -1},            {"0:60:00", -1},       {"0:00", -1},
              {"-0:00:03", -1},      {"a:00:00", -1},       {"0:00:00.x", -1},
              // Hours no film or stream has: what some renderers say for a live stream, or for
              // nothing at all, and whose seconds do not fit in an int.
              {"999:59:59", 3599999}, {"1000:00:00", -1},   {"596523:59:59", -1},  {"999999:59:59", -1},
              {"300000:00:00", -1},  {"99999999999:00:00", -1}};
  // Parses an hours:minutes:seconds time into seconds. It allows surrounding spaces, a leading +,
  // hours of more than two digits up to 999, and a trailing fraction that is dropped. Minutes or
  // seconds of 60 or more, a missing field, a minus sign, non-digits and 1000 hours or more give
  // -1. For example, 596523:59:59 would be 2147486399 seconds, past the int range, and is rejected
  // along with every count of 1000 hours or more.
  for (const auto& row : rows) EXPECT_EQ(ParsePlayTime(row.text), row.seconds) << row.text;
  // Hours are padded to two digits and grow wider as needed. A negative time formats as dashes.
  EXPECT_EQ(FormatPlayTime(0), "00:00:00");
  EXPECT_EQ(FormatPlayTime(3665), "01:01:05");
  EXPECT_EQ(FormatPlayTime(360000), "100:00:00");
  EXPECT_EQ(FormatPlayTime(-1), "--:--:--");
}

TEST(RendererControlTest, TransportStates) {
  // State names match regardless of case. A known state outside the listed ones is Other, and
  // empty text is Unknown.
  EXPECT_EQ(ReadTransportState("PLAYING"), TransportState::Playing);
  EXPECT_EQ(ReadTransportState("paused_playback"), TransportState::PausedPlayback);
  EXPECT_EQ(ReadTransportState("NO_MEDIA_PRESENT"), TransportState::NoMediaPresent);
  EXPECT_EQ(ReadTransportState("RECORDING"), TransportState::Other);
  EXPECT_EQ(ReadTransportState(""), TransportState::Unknown);
}

TEST(RendererControlTest, ActionResponsesWhateverThePrefixes) {
  // Elements are read by local name whatever their namespace prefixes. Entities such as &amp; are
  // decoded and values are trimmed.
  const KeyValueTable values = ReadActionResponse(
      "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<SOAP-ENV:Body><m:GetPositionInfoResponse xmlns:m=\"urn:schemas-upnp-org:service:AVTransport:1\">"
      "<TrackDuration>0:10:00</TrackDuration><TrackURI>http://a/1.mp4?x=1&amp;y=2</TrackURI>"
      "<RelTime> 0:00:05 </RelTime></m:GetPositionInfoResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>");
  EXPECT_EQ(values.GetText("TrackDuration"), "0:10:00");
  EXPECT_EQ(values.GetText("TrackURI"), "http://a/1.mp4?x=1&y=2");
  EXPECT_EQ(values.GetText("RelTime"), "0:00:05");
  // Malformed XML, and a document declaring its own entities, both give an empty table.
  EXPECT_EQ(ReadActionResponse("<not xml").Size(), 0u);
  EXPECT_EQ(ReadActionResponse("<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>").Size(), 0u);
}

TEST(RendererControlTest, EndpointsOfBothServices) {
  StandInRenderer with({}), without({.renderingControl = false});
  RendererEndpoints endpoints;
  ASSERT_TRUE(ReadRendererEndpoints(with.Record("uuid:a"), endpoints));
  EXPECT_EQ(endpoints.udn, "uuid:a");
  EXPECT_EQ(endpoints.avTransportUrl, "/AVTransport/control");
  EXPECT_EQ(endpoints.renderingUrl, "/RenderingControl/control");
  EXPECT_TRUE(endpoints.HasRenderingControl());
  ASSERT_TRUE(ReadRendererEndpoints(without.Record(), endpoints));
  EXPECT_FALSE(endpoints.HasRenderingControl());
  RendererControl control(endpoints, {});
  int volume = 0;
  // Without the service, GetVolume sends nothing, reports not answered and sets the volume to -1.
  EXPECT_FALSE(control.GetVolume(volume).answered) << "nothing is sent without the service";
  EXPECT_EQ(volume, -1);
  // A record without the service locations yields no endpoints.
  EXPECT_FALSE(ReadRendererEndpoints(KeyValueTable::FromArguments({"uuid", "x", "name", "n"}), endpoints));
}

// A position no film can have is no position: never shown, never kept for resuming.
TEST(RendererControlTest, AbsurdPositionsAreNone) {
  // Without a duration, a position of up to a day (86400 seconds) is kept, and 86401 is not. With
  // a duration, a position past it is dropped, but one of more than a day within a longer film is
  // kept. A zero duration does not bound the position, and an overflowing duration becomes -1
  // while the position is kept.
  const struct {
    const char* name;
    const char* relTime;
    const char* duration;
    int positionS, durationS;
  } rows[] = {
      {"hours on end without a duration", "300000:00:00", "NOT_IMPLEMENTED", -1, -1},
      {"more than a day without a duration", "24:00:01", "NOT_IMPLEMENTED", -1, -1},
      {"a day without a duration", "24:00:00", "NOT_IMPLEMENTED", 86400, -1},
      {"a zero duration counts as none", "0:00:05", "0:00:00", 5, 0},
      {"past the duration", "0:10:01", "0:10:00", -1, 600},
      {"at the end", "0:10:00", "0:10:00", 600, 600},
      {"more than a day of a longer film", "30:00:00", "40:00:00", 108000, 144000},
      {"a duration that overflows", "0:00:07", "596523:59:59", 7, -1},
  };
  StandInRenderer tv({});
  RendererEndpoints endpoints;
  ASSERT_TRUE(ReadRendererEndpoints(tv.Record(), endpoints));
  RendererControl control(endpoints, {});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row replaces the scripted answer to GetPositionInfo before the same control asks again.
    tv.Fake().Script("GetPositionInfo",
                     {{.body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                               "<s:Body><u:GetPositionInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                               "<Track>1</Track><TrackDuration>" + std::string(row.duration) +
                               "</TrackDuration><RelTime>" + row.relTime +
                               "</RelTime></u:GetPositionInfoResponse></s:Body></s:Envelope>"}});
    PositionInfo info;
    ASSERT_TRUE(control.GetPositionInfo(info).ok);
    EXPECT_EQ(info.positionS, row.positionS);
    EXPECT_EQ(info.durationS, row.durationS);
  }
}

// One connection carries every poll of a session.
TEST(RendererControlTest, PollsReuseOneConnection) {
  StandInRenderer tv({});
  RendererEndpoints endpoints;
  ASSERT_TRUE(ReadRendererEndpoints(tv.Record(), endpoints));
  RendererControl control(endpoints, {});
  for (int i = 0; i < 5; ++i) {
    TransportState state;
    ASSERT_TRUE(control.GetTransportInfo(state).ok);
    EXPECT_EQ(state, TransportState::NoMediaPresent);
  }
  EXPECT_EQ(tv.Fake().Server().ConnectionCount(), 1);
}

}  // namespace
}  // namespace mm::test
