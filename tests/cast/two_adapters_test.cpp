// Discovery on a computer with more than one adapter (run by two_adapters.sh, which makes
// them): the routing table sends the SSDP group out of the first, the renderer is on the
// second, and it is found all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "cast/av_transport.h"
#include "cast/discovery.h"
#include "cast/multicast_socket.h"
#include "cast/network_interfaces.h"
#include "peers/gmediarender_renderer.h"
#include "peers/media_info.h"
#include "support/fake_renderer.h"
#include "support/memory_form.h"
#include "support/owned_registry.h"
#include "support/ssdp_peer.h"
#include "support/test_socket.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

using test::WaitFor;

bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The program's side: the device box, the registry and discovery on `port`.
struct Program {
  explicit Program(int port = 1900) : discovery(form, registry, listen, search, {.port = port}) {}
  bool Start() { return discovery.StartDiscovery([this](int index) { AddDeviceToBox(form, registry, index); }); }
  // True once the device box holds `count` entries or more.
  bool Lists(int count, int limitMs) {
    return WaitFor([&] {
      form.RunPostedTasks();
      return form.组合框2().ItemCount() >= count;
    }, limitMs);
  }
  ComboBox& Box() { return form.组合框2(); }

  test::MemoryForm form;
  test::OwnedRegistry owned;
  const DeviceRegistry registry = owned.View();
  MulticastSocket listen, search;
  Discovery discovery;
};

class TwoAdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("MUMIAN_TWO_ADAPTERS")) GTEST_SKIP() << "run through tests/cast/two_adapters.sh";
  }
};

TEST_F(TwoAdaptersTest, EveryAdapterIsListedAndLoopbackIsNot) {
  std::vector<std::string> addresses;
  for (const NetworkInterface& adapter : MulticastInterfaces()) addresses.push_back(adapter.address);
  EXPECT_TRUE(Has(addresses, "192.0.2.1"));
  EXPECT_TRUE(Has(addresses, "198.51.100.1"));
  EXPECT_FALSE(Has(addresses, "127.0.0.1"));
}

TEST_F(TwoAdaptersTest, ARendererOnTheAdapterTheRouteDoesNotPickIsFound) {
  const int port = test::SsdpTestPort();
  const test::FakeService avTransport{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"};
  test::FakeRenderer tv({.friendlyName = "Second adapter TV", .services = {avTransport}}, "198.51.100.2");
  // The TV hears the group only on the second network, answers only a complete search, and
  // never announces itself: only a search that left through the second adapter finds it.
  test::SsdpPeer renderer(port, tv.Location(), "uuid:second::upnp:rootdevice",
                          {.strict = true, .interfaceAddress = "198.51.100.2"});
  // Something on the first network that only listens.
  test::SsdpPeer onFirst(port, "", "", {.interfaceAddress = "192.0.2.2"});
  onFirst.SetAnswering(false);

  Program program(port);
  ASSERT_TRUE(program.Start());
  ASSERT_TRUE(program.Lists(1, 6000));
  EXPECT_EQ(program.Box().ItemCount(), 1);
  EXPECT_EQ(program.Box().ItemText(0), "Second adapter TV");
  EXPECT_TRUE(program.form.Messages().empty());

  // The search went out of each adapter: each network heard it from our address there.
  EXPECT_TRUE(Has(renderer.SearchSenders(), "198.51.100.1"));
  EXPECT_TRUE(WaitFor([&] { return Has(onFirst.SearchSenders(), "192.0.2.1"); }, 3000));
  program.discovery.Stop();
}

// Runs `command` (an ip command on this test's own namespace); false when it failed.
bool RunIp(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// Runs an ip command now and its undoing when the test ends, however it ends.
class ScopedIp {
 public:
  ScopedIp(const std::string& command, std::string undo) : ok_(RunIp(command)), undo_(std::move(undo)) {}
  ~ScopedIp() { RunIp(undo_); }
  ScopedIp(const ScopedIp&) = delete;
  ScopedIp& operator=(const ScopedIp&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool ok_;
  std::string undo_;
};

// Beside a good renderer on the second network, devices that try to aim the program's
// requests elsewhere: at another host, at a service on this computer's loopback, or from an
// address on none of the computer's networks. None is fetched, none is listed.
TEST_F(TwoAdaptersTest, ADeviceIsHeardOnlyFromTheComputersNetworksAndOnlyAtItsOwnAddress) {
  // An address of this computer on no network of its adapters, as a datagram routed in from
  // afar would come from.
  const ScopedIp afar("ip addr replace 203.0.113.2/32 dev lo", "ip addr del 203.0.113.2/32 dev lo");
  ASSERT_TRUE(afar.Ok());
  const int port = test::SsdpTestPort();
  const test::FakeService avTransport{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"};
  test::FakeRenderer tv({.friendlyName = "TV", .services = {avTransport}}, "198.51.100.2");
  test::SsdpPeer good(port, tv.Location(), "uuid:good::upnp:rootdevice", {.interfaceAddress = "198.51.100.2"});
  // Each would be listed if it were fetched.
  test::FakeRenderer otherHost({.friendlyName = "Other host", .services = {avTransport}}, "198.51.100.2");
  test::FakeRenderer onLoopback({.friendlyName = "Loopback", .services = {avTransport}}, "127.0.0.1");
  test::FakeRenderer fromAfar({.friendlyName = "Afar", .services = {avTransport}}, "203.0.113.2");
  struct Case {
    const char* name;
    test::RecordingServer& target;
    std::string location;
    test::SsdpPeerOptions peer;
  };
  const Case cases[] = {
      {"LOCATION on another host of the same networks", otherHost.Server(), otherHost.Location(), {.interfaceAddress = "192.0.2.2"}},
      {"LOCATION on loopback from a device", onLoopback.Server(), onLoopback.Location(), {.interfaceAddress = "192.0.2.2"}},
      {"a sender outside the networks of the adapters", fromAfar.Server(), fromAfar.Location(), {.sourceAddress = "203.0.113.2"}},
  };
  std::vector<std::unique_ptr<test::SsdpPeer>> hostile;
  for (const Case& c : cases) {
    hostile.push_back(std::make_unique<test::SsdpPeer>(port, c.location, std::string("uuid:") + c.name + "::upnp:rootdevice", c.peer));
  }

  Program program(port);
  ASSERT_TRUE(program.Start());
  ASSERT_TRUE(program.Lists(1, 6000));
  for (auto& peer : hostile) peer->Notify();
  EXPECT_FALSE(program.Lists(2, 2000)) << "well past the moment a fetch and an entry would have come";
  EXPECT_EQ(program.Box().ItemText(0), "TV");
  for (const Case& c : cases) EXPECT_EQ(c.target.RequestCount(), 0u) << c.name;
  program.discovery.Stop();
}

// A computer with no adapter up when the program starts (a laptop before its network comes
// up): the listening socket is bound all the same, and once an adapter is up, Refresh joins
// the group there and announcements are heard.
TEST_F(TwoAdaptersTest, AnAdapterThatComesUpAfterTheStartIsJoinedAtRefresh) {
  // Destroyed last: the route to the group goes back once the adapters are up again.
  struct RouteBack {
    ~RouteBack() { RunIp("ip route replace 239.0.0.0/8 dev bv0"); }
  } routeBack;
  std::vector<std::unique_ptr<ScopedIp>> down;
  for (const char* adapter : {"bv0", "bv1", "bw0", "bw1"}) {
    down.push_back(std::make_unique<ScopedIp>(std::string("ip link set ") + adapter + " down",
                                              std::string("ip link set ") + adapter + " up"));
    ASSERT_TRUE(down.back()->Ok());
  }
  auto bringUp = [&] {
    down.clear();
    RunIp("ip route replace 239.0.0.0/8 dev bv0");
  };
  const int port = test::SsdpTestPort();
  Program program(port);
  ASSERT_TRUE(program.Start());
  EXPECT_TRUE(MulticastInterfaces().empty());
  EXPECT_EQ(program.listen.LocalPort(), port) << "bound though no join succeeded";

  bringUp();
  ASSERT_TRUE(WaitFor([] { return MulticastInterfaces().size() == 4; }, 5000));
  program.discovery.RefreshDevices();
  const test::FakeService avTransport{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"};
  test::FakeRenderer tv({.friendlyName = "Late TV", .services = {avTransport}}, "192.0.2.2");
  // The device on the first network announces itself; nothing else on this computer is a
  // member of the group there, so only the program's own join lets it hear this.
  test::SocketHandle device = test::OpenSocket(SOCK_DGRAM);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = inet_addr("192.0.2.2");
  ASSERT_EQ(::bind(device, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  setsockopt(device, IPPROTO_IP, IP_MULTICAST_IF, &from.sin_addr, sizeof from.sin_addr);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(static_cast<std::uint16_t>(port));
  group.sin_addr.s_addr = inet_addr("239.255.255.250");
  const std::string notify = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nLOCATION: " + tv.Location() +
                             "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nUSN: uuid:late::upnp:rootdevice\r\n\r\n";
  const bool heard = WaitFor([&] {
    ::sendto(device, notify.data(), notify.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group);
    return program.Lists(1, 200);
  }, 5000);
  test::CloseSocket(device);
  program.discovery.Stop();
  EXPECT_TRUE(heard);
  if (heard) {
    EXPECT_EQ(program.Box().ItemText(0), "Late TV");
  }
}

// gmediarender, on before the program on the second network: it declares no DLNA support but
// offers AVTransport:1, so it is listed, and it plays what it is sent.
TEST_F(TwoAdaptersTest, GmediarenderOnTheSecondAdapterIsFoundByTheSearchAndPlays) {
  if (!test::GmediarenderRenderer::Installed()) GTEST_SKIP() << "gmediarender is not installed";
  test::SsdpPeer listener(1900, "", "");
  listener.SetAnswering(false);
  test::GmediarenderRenderer box("bw1", "书房盒子", "uuid:4d696e69-0000-0000-0000-000000000001");
  ASSERT_TRUE(box.Started());
  ASSERT_TRUE(WaitFor([&] { return listener.NotifiesHeard() > 0; }, 20000)) << box.Log();
  ASSERT_TRUE(WaitFor([&] { return test::SecondsSince(listener.LastNotifyAt()) > 3.0; }, 30000)) << box.Log();

  Program program;  // the real SSDP port
  ASSERT_TRUE(program.Start());
  ASSERT_TRUE(program.Lists(1, 6000)) << box.Log();
  EXPECT_EQ(program.Box().ItemCount(), 1);
  EXPECT_EQ(program.Box().ItemText(0), Gbk("书房盒子"));

  test::RecordingServer media;
  media.Serve("/film.mp4", test::CannedResponse{.headers = {{"Content-Type", "video/mp4"}}, .body = std::string(4096, '\0')});
  const std::string address = media.Url("/film.mp4?part=1&token=a");
  CastOutcome outcome = CastToDevice(address, 1, program.registry, Gbk("片名"));
  EXPECT_TRUE(outcome.ok) << outcome.reason << "\n" << box.Log();

  KeyValueTable record;
  ASSERT_TRUE(program.registry.CopyRecord(1, record));
  EXPECT_EQ(test::PlayingAddress(record), address);
  program.discovery.Stop();
}

}  // namespace
}  // namespace mm
