// Catalogue data that names an address on the user's own network, end to end. The relay runs
// here; a public origin (203.0.113.5) and a device on the home network (192.168.77.10) live in
// a second network namespace joined to this one by two veth pairs, and a decoy also listens on
// this computer's loopback (tests/relay/home_and_internet.sh makes all of it). The origin's
// playlists lead to a decoy in every way a playlist can; the decoys serve good media and count
// what reaches them. From a source out on the internet no request may reach a decoy and the
// failure says why; from a source at home the same playlists play.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relay/hls_fixtures.h"
#include "relay/relay_session.h"
#include "relay/tv_stand_in.h"
#include "util/encoding.h"

namespace mm::relay {
namespace {

using test::CannedResponse;
using test::Fixtures;
using test::HlsFixtures;
using test::MediaPlaylistText;
using test::Origin;

constexpr const char* kOriginAddress = "203.0.113.5";
constexpr const char* kLanDecoyAddress = "192.168.77.10";
constexpr const char* kLanDecoyName = "nas.home";  // in the namespace's /etc/hosts

// An origin listening in the other namespace: a thread that moves there makes the socket.
std::unique_ptr<Origin> OriginInFarNamespace(const std::string& address) {
  std::unique_ptr<Origin> origin;
  std::thread([&] {
    const char* path = std::getenv("MUMIAN_FAR_NETNS");
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return;
    const bool moved = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    if (moved) origin = std::make_unique<Origin>(address);
  }).join();
  return origin;
}

std::vector<std::string> Urls(const std::string& base, const std::string& pattern, std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(base + pattern + std::to_string(i) + ".ts");
  return names;
}

CannedResponse Redirect(const std::string& to) { return CannedResponse{302, "Found", {{"Location", to}}, ""}; }

// One way to lead the relay to a decoy: puts the playlists on the origin, given the decoy's
// base address, and says where the cast starts and what a TV should receive when allowed.
struct Lead {
  const char* name;
  std::function<std::string(Origin& origin, const std::string& decoy)> put;
  std::function<std::string(const HlsFixtures&)> expected;
  bool transportStream = true;
};

std::vector<Lead> Leads() {
  const HlsFixtures& fx = Fixtures();
  const std::size_t n = fx.high.size();
  return {
      {"segment_uri",
       [&fx, n](Origin& o, const std::string& decoy) {
         o.Put("/seg/index.m3u8", MediaPlaylistText(Urls(decoy, "/d/", n), fx.durations, "", true));
         return std::string("/seg/index.m3u8");
       },
       [](const HlsFixtures& f) { return f.Joined(f.high); }},
      {"key_uri",
       [&fx](Origin& o, const std::string& decoy) {
         for (std::size_t i = 0; i < fx.encrypted.size(); ++i) o.Put("/key/" + std::to_string(i) + ".ts", fx.encrypted[i]);
         o.Put("/key/index.m3u8", MediaPlaylistText(Urls("", "", fx.encrypted.size()), fx.durations,
                                                    "#EXT-X-KEY:METHOD=AES-128,URI=\"" + decoy + "/d/key\"\n", true));
         return std::string("/key/index.m3u8");
       },
       [](const HlsFixtures& f) { return f.Joined(f.high); }},
      {"map_uri",
       [&fx](Origin& o, const std::string& decoy) {
         for (std::size_t i = 0; i < fx.fragments.size(); ++i) o.Put("/map/" + std::to_string(i) + ".ts", fx.fragments[i]);
         o.Put("/map/index.m3u8", MediaPlaylistText(Urls("", "", fx.fragments.size()), fx.durations,
                                                    "#EXT-X-MAP:URI=\"" + decoy + "/d/init.mp4\"\n", true));
         return std::string("/map/index.m3u8");
       },
       [](const HlsFixtures& f) { return f.init + f.Joined(f.fragments); }, false},
      {"variant_uri",
       [](Origin& o, const std::string& decoy) {
         o.Put("/var/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=900000\n" + decoy + "/d/index.m3u8\n",
               "application/vnd.apple.mpegurl");
         return std::string("/var/master.m3u8");
       },
       [](const HlsFixtures& f) { return f.Joined(f.high); }},
      {"redirected_segment",
       [&fx, n](Origin& o, const std::string& decoy) {
         for (std::size_t i = 0; i < n; ++i) o.server.Serve("/hop/" + std::to_string(i) + ".ts", Redirect(decoy + "/d/" + std::to_string(i) + ".ts"));
         o.Put("/hop/index.m3u8", MediaPlaylistText(Urls("", "", n), fx.durations, "", true));
         return std::string("/hop/index.m3u8");
       },
       [](const HlsFixtures& f) { return f.Joined(f.high); }},
      {"redirected_file",
       [](Origin& o, const std::string& decoy) {
         o.server.Serve("/film.mp4", Redirect(decoy + "/d/film.mp4"));
         return std::string("/film.mp4");
       },
       [](const HlsFixtures& f) { return f.init + f.Joined(f.fragments); }, false},
  };
}

// The decoy serves what each lead asks of it, so that a source at home gets a real stream.
void PutDecoyMedia(Origin& decoy) {
  const HlsFixtures& fx = Fixtures();
  for (std::size_t i = 0; i < fx.high.size(); ++i) decoy.Put("/d/" + std::to_string(i) + ".ts", fx.high[i], "video/mp2t");
  decoy.Put("/d/index.m3u8", MediaPlaylistText(Urls("", "", fx.high.size()), fx.durations, "", true));
  decoy.Put("/d/key", fx.key);
  decoy.Put("/d/init.mp4", fx.init);
  decoy.Put("/d/film.mp4", fx.init + fx.Joined(fx.fragments), "video/mp4");
}

class PrivateAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Fixtures().ok) << Fixtures().error;
    origin_ = OriginInFarNamespace(kOriginAddress);
    lan_ = OriginInFarNamespace(kLanDecoyAddress);
    ASSERT_TRUE(origin_ && lan_) << "run through tests/relay/home_and_internet.sh";
    PutDecoyMedia(*lan_);
    PutDecoyMedia(loopback_);
  }

  // The decoys by the ways a playlist can name them: addresses and host names.
  struct Decoy {
    const char* name;
    Origin* server;
    std::string base;
  };
  std::vector<Decoy> Decoys() {
    const std::string lanPort = std::to_string(lan_->server.Port());
    const std::string loopPort = std::to_string(loopback_.server.Port());
    return {{"loopback", &loopback_, "http://127.0.0.1:" + loopPort},
            {"lan", lan_.get(), "http://" + std::string(kLanDecoyAddress) + ":" + lanPort},
            {"loopback_by_name", &loopback_, "http://localhost:" + loopPort},
            {"lan_by_name", lan_.get(), "http://" + std::string(kLanDecoyName) + ":" + lanPort}};
  }

  std::unique_ptr<Origin> origin_, lan_;
  Origin loopback_;
};

struct Relayed {
  RelayFailure started = RelayFailure::None;
  std::string status;  // the stream's reason, after the TV read it
  test::TvWatch tv;
};

Relayed RelayToTv(const std::string& url, bool localNetworkAllowed, bool transportStream) {
  Relayed out;
  RelaySession session;
  out.started = session.Start({.originUrl = url,
                               .rendererAddress = "127.0.0.1",
                               .localAddress = "127.0.0.1",
                               .localNetworkAllowed = localNetworkAllowed});
  if (out.started != RelayFailure::None) return out;
  test::TvOptions options;
  options.transportStream = transportStream;
  out.tv = test::WatchOnTv(session.Offer().url, options);
  out.status = session.Status();
  return out;
}

TEST_F(PrivateAddressTest, CatalogueDataFromAfarNeverReachesTheHomeNetwork) {
  const std::string why = Gbk("片段地址指向本地网络");
  for (const Lead& lead : Leads()) {
    for (const Decoy& decoy : Decoys()) {
      SCOPED_TRACE(std::string(lead.name) + " to " + decoy.name);
      const std::string start = lead.put(*origin_, decoy.base);
      decoy.server->server.ClearRequests();

      const Relayed afar = RelayToTv(origin_->Url(start), false, lead.transportStream);
      EXPECT_EQ(decoy.server->server.RequestCount(), 0u);
      const std::string told = afar.started != RelayFailure::None ? StatusText(afar.started) : afar.status;
      EXPECT_NE(told.find(why), std::string::npos) << AnsiToUtf8(told);
      EXPECT_TRUE(afar.tv.body.empty()) << afar.tv.body.size();

      const Relayed home = RelayToTv(origin_->Url(start), true, lead.transportStream);
      EXPECT_EQ(home.started, RelayFailure::None);
      EXPECT_EQ(home.status, "");
      EXPECT_TRUE(home.tv.body == lead.expected(Fixtures())) << home.tv.body.size();
      EXPECT_GT(decoy.server->server.RequestCount(), 0u);
    }
  }
}

// The playlist address itself, and a classification probe, from afar.
TEST_F(PrivateAddressTest, APlaylistOrAFileAtHomeIsNotFetchedForASourceAfar) {
  for (const Decoy& decoy : Decoys()) {
    SCOPED_TRACE(decoy.name);
    decoy.server->server.ClearRequests();
    EXPECT_EQ(RelayToTv(decoy.base + "/d/index.m3u8", false, true).started, RelayFailure::LocalNetworkAddress);
    EXPECT_EQ(RelayToTv(decoy.base + "/d/film.mp4", false, false).started, RelayFailure::LocalNetworkAddress);
    EXPECT_EQ(ClassifyOrigin(decoy.base + "/d/film.mp4", nullptr, false), OriginKind::File);
    EXPECT_EQ(decoy.server->server.RequestCount(), 0u);
  }
  // The public origin itself is fine.
  origin_->Put("/plain/film.mp4", "0123456789", "video/mp4");
  const Relayed film = RelayToTv(origin_->Url("/plain/film.mp4"), false, false);
  EXPECT_EQ(film.started, RelayFailure::None);
  EXPECT_EQ(film.tv.body, "0123456789");
}

}  // namespace
}  // namespace mm::relay
