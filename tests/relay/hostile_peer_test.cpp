// What an origin or a TV can try on the relay beyond the playlists' own bounds: playlists that
// cost memory out of proportion to their text, origins that trickle or fall silent while the
// TV hangs up, request heads that would smuggle lines to the origin, origins that refuse HEAD.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "relay/hls_fixtures.h"
#include "relay/relay_session.h"
#include "relay/tv_stand_in.h"
#include "support/peak_memory.h"
#include "support/test_socket.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm::relay {
namespace {

using test::CannedResponse;
using test::Origin;
using test::RecordedRequest;
using test::TvOptions;
using test::TvWatch;
using test::WatchOnTv;

// The origins here stand in for a catalogue site on this computer: its own addresses may be used.
RelayRequest RequestFor(const std::string& url) {
  return RelayRequest{url, "127.0.0.1", "127.0.0.1", "", std::nullopt, {}, true};
}

// The port and path of a relay address "http://127.0.0.1:PORT/PATH".
int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }
std::string PathOf(const std::string& url) { return url.substr(url.find('/', 8)); }

// A TV at the socket level: sends `request` as it is, reads until the end of the answer's head
// (or everything until the relay closes, with `whole`) or until nothing came for `waitMs`, then
// hangs up. What it read.
std::string RawExchange(int port, const std::string& request, bool whole = false, int waitMs = 10000) {
  test::SocketHandle s = test::OpenSocket(SOCK_STREAM);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<unsigned short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(s, request.data(), static_cast<int>(request.size()), test::kNoSignal) == static_cast<int>(request.size())) {
    pollfd entry{};
    entry.fd = s;
    entry.events = POLLIN;
    char buffer[4096];
    while ((whole || answer.find("\r\n\r\n") == std::string::npos) && test::PollSockets(&entry, 1, waitMs) > 0) {
      const int got = static_cast<int>(::recv(s, buffer, sizeof buffer, 0));
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  test::CloseSocket(s);
  return answer;
}

int StatusOf(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }

// A folder name of 4,000 characters: every relative name of its playlist resolves to an address
// that long.
std::string LongFolder() { return "/" + std::string(4000, 'd') + "/"; }

// Playlists whose text is small but whose addresses, maps or streams each used to cost the length
// of the playlist's address again: a megabyte of text took gigabytes with four TV connections.
TEST(HostilePeerTest, PlaylistMemoryStaysInProportionToItsText) {
  Origin origin;
  const std::string folder = LongFolder();
  std::string maps = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int i = 0; i < 100000; ++i) maps += "#EXT-X-MAP:\n";
  origin.Put(folder + "maps.m3u8", maps + "#EXTINF:1,\n0.m4s\n#EXT-X-ENDLIST\n");
  // The same map named before every segment, and segments named relative to the long folder.
  std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int i = 0; i < 99999; ++i) media += "#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:1,\ns.m4s\n";
  origin.Put(folder + "media.m3u8", media + "#EXT-X-ENDLIST\n");
  origin.server.Route(folder + "s.m4s", [](const RecordedRequest&) {
    CannedResponse silent;
    silent.silent = true;  // the streams stay open, each with the playlist in hand
    return silent;
  });
  origin.Put(folder + "i.mp4", "init");

  RelaySession maplike;
  EXPECT_EQ(maplike.Start(RequestFor(origin.Url(folder + "maps.m3u8"))), RelayFailure::NotAPlaylist);

  RelaySession session;
  ASSERT_EQ(session.Start(RequestFor(origin.Url(folder + "media.m3u8"))), RelayFailure::None);
  std::vector<std::thread> tvs;
  for (int i = 0; i < 4; ++i) {
    tvs.emplace_back([&] { RawExchange(PortOf(session.Offer().url), "GET " + PathOf(session.Offer().url) + " HTTP/1.1\r\n\r\n"); });
  }
  EXPECT_TRUE(test::WaitFor([&] { return origin.server.RequestCount() >= 8; }, 10000));
  // Hundreds of MiB before (1.5-1.9 GiB with the four streams); tens now, even under the
  // sanitizers. A bound against blow-ups, not a measure.
  EXPECT_LT(test::PeakMemoryMiB(), 512.0);
  session.Stop();
  for (std::thread& tv : tvs) tv.join();
}

// A chain of masters trickled at two bytes a second, each under the stall limit and a fetch's
// own time-out, used to hold the start for minutes; a trickled key likewise.
TEST(HostilePeerTest, TheWholeStartHasOneDeadline) {
  struct Case {
    const char* name;
    std::string start;
  };
  Origin origin;
  CannedResponse trickled;
  trickled.byteDelayMs = 500;
  for (int i = 0; i < 8; ++i) {
    trickled.body = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nm" + std::to_string(i + 1) + ".m3u8\n";
    origin.server.Serve("/chain/m" + std::to_string(i) + ".m3u8", trickled);
  }
  trickled.body = std::string(16, 'k');
  origin.server.Serve("/key/k.bin", trickled);
  origin.Put("/key/index.m3u8", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXTINF:1,\n0.ts\n#EXT-X-ENDLIST\n");
  const Case cases[] = {{"trickled_chain_of_masters", "/chain/m0.m3u8"}, {"trickled_key", "/key/index.m3u8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelaySession session;
    RelayRequest request = RequestFor(origin.Url(c.start));
    request.startTimeoutMs = 1500;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Start(request), RelayFailure::StartTimedOut);
    EXPECT_LT(test::SecondsSince(start), 5.0);  // the deadline and a little, not minutes
    EXPECT_FALSE(session.Running());
  }
  EXPECT_EQ(StatusText(RelayFailure::StartTimedOut), Gbk("投屏失败：读取播放列表超时"));
}

// The TV opens the stream, reads the head and hangs up, again and again, while the relay waits
// on an origin that sends nothing: each connection must end with the TV's, or the TV is refused
// (503) once it used up its four.
TEST(HostilePeerTest, ConnectionsTheTvHungUpFreeTheirSlots) {
  struct Case {
    const char* name;
    std::string start;
  };
  Origin origin;
  CannedResponse silent;
  silent.silent = true;
  origin.server.Serve("/live/0.ts", silent);
  origin.Put("/live/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n0.ts\n#EXT-X-ENDLIST\n");
  CannedResponse midway;
  midway.headers = {{"Content-Type", "video/mp4"}, {"Content-Length", "1000000"}};
  midway.body = std::string(1000, 'f');
  origin.server.Route("/film.mp4", [midway](const RecordedRequest& request) {
    if (request.method == "HEAD") return midway;
    CannedResponse stalls = midway;
    stalls.silent = true;  // a GET never gets its head: the origin went quiet
    return stalls;
  });
  const Case cases[] = {{"stream_waiting_for_a_silent_segment", "/live/index.m3u8"},
                        {"file_waiting_for_a_silent_origin", "/film.mp4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelaySession session;
    ASSERT_EQ(session.Start(RequestFor(origin.Url(c.start))), RelayFailure::None);
    const std::string url = session.Offer().url;
    // Each TV reads for a moment (a file's head never comes: the origin is silent), then hangs up.
    for (int i = 0; i < 4; ++i) RawExchange(PortOf(url), "GET " + PathOf(url) + " HTTP/1.1\r\n\r\n", false, 300);
    EXPECT_TRUE(test::WaitFor([&] { return session.OpenConnections() == 0; }, 5000));
    // The TV asks again and is served, not refused.
    const std::string again = RawExchange(PortOf(url), "HEAD " + PathOf(url) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(StatusOf(again), 200) << again;
    session.Stop();
  }
}

// Whatever a TV puts in its request head, only well-formed lines reach the origin: a lone LF
// would end a Range line early, start a header of the TV's own and even a second request.
TEST(HostilePeerTest, RequestHeadsCannotSmuggleLinesToTheOrigin) {
  struct Case {
    const char* name;
    std::string head;  // after the request line
    int status;
  };
  const std::string film(5000, 'v');
  Origin origin;
  origin.Put("/film.mp4", film, "video/mp4");
  const Case cases[] = {
      {"range_then_lone_lf_lines", "Range: bytes=0-9\nX-Injected: 1\n\nGET /smuggled HTTP/1.1\r\n\r\n", 400},
      {"lone_cr", "Range: bytes=0-9\rX-Injected: 1\r\n\r\n", 400},
      {"nul_in_a_value", std::string("Range: bytes=0-9\0x\r\n\r\n", 22), 400},
      {"escape_in_a_name", "X-\x1b[31m: 1\r\n\r\n", 400},
      {"two_ranges", "Range: bytes=0-9,20-29\r\n\r\n", 400},
      {"range_of_another_unit", "Range: items=0-9\r\n\r\n", 400},
      {"range_without_numbers", "Range: bytes=-\r\n\r\n", 400},
      {"range_with_a_space", "Range: bytes=0-9 X-Injected: 1\r\n\r\n", 400},
      {"good_range", "Range: bytes=0-9\r\n\r\n", 206},
      {"open_range", "Range: bytes=4990-\r\n\r\n", 206},
      {"tab_before_a_value", "Range:\tbytes=10-\r\n\r\n", 206},
  };
  RelaySession session;
  ASSERT_EQ(session.Start(RequestFor(origin.Url("/film.mp4"))), RelayFailure::None);
  const std::string url = session.Offer().url;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer =
        RawExchange(PortOf(url), "GET " + PathOf(url) + " HTTP/1.1\r\nConnection: close\r\n" + c.head, true);
    EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 200);
  }
  for (const RecordedRequest& request : origin.server.Requests()) {
    EXPECT_EQ(request.target, "/film.mp4");
    EXPECT_EQ(request.Header("X-Injected"), "");
    const std::string range = request.Header("Range");
    EXPECT_TRUE(range.empty() || range == "bytes=0-9" || range == "bytes=4990-" || range == "bytes=10-") << range;
  }
}

// An origin that answers GET but refuses HEAD (405): the TV's HEAD is answered from a GET of the
// first byte with the whole file's length, and a refused HEAD is no interruption of the stream.
TEST(HostilePeerTest, OriginThatRefusesHead) {
  const std::string film = test::SyntheticSegment(5000, 3);  // 940,000 bytes
  Origin origin;
  // A GET goes on to the origin's ordinary file answer (Range and all).
  origin.Put("/nohead-file.ts", film, "video/mp2t");
  origin.server.Route("/nohead.ts", [](const RecordedRequest& request) {
    if (request.method == "HEAD") return CannedResponse{405, "Method Not Allowed", {{"Allow", "GET"}}, ""};
    return CannedResponse{302, "Found", {{"Location", "/nohead-file.ts"}}, ""};
  });
  RelaySession session;
  ASSERT_EQ(session.Start(RequestFor(origin.Url("/nohead.ts"))), RelayFailure::None);
  TvOptions options;
  options.transportStream = true;
  const TvWatch tv = WatchOnTv(session.Offer().url, options);
  EXPECT_EQ(tv.headStatus, 200);
  EXPECT_EQ(tv.Header("Content-Length", true), std::to_string(film.size()));
  EXPECT_EQ(tv.Header("Content-Type", true), "video/mp2t");
  EXPECT_EQ(tv.status, 200);
  EXPECT_TRUE(tv.body == film);
  EXPECT_EQ(session.Status(), "");
}

}  // namespace
}  // namespace mm::relay
