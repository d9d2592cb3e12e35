// Discovery on a computer with more than one adapter (run by two_adapters.sh, which makes
// them): the routing table sends the SSDP group out of the first, the renderer is on the
// second, and it is found all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

using test::WaitFor;

bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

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
  test::FakeRenderer tv({.friendlyName = "Second adapter TV", .services = {avTransport}});
  // The TV hears the group only on the second network, answers only a complete search, and
  // never announces itself: only a search that left through the second adapter finds it.
  test::SsdpPeer renderer(port, tv.Location(), "uuid:second::upnp:rootdevice",
                          {.strict = true, .interfaceAddress = "198.51.100.2"});
  // Something on the first network that only listens.
  test::SsdpPeer onFirst(port, "", "", {.interfaceAddress = "192.0.2.2"});
  onFirst.SetAnswering(false);

  test::MemoryForm form;
  test::OwnedRegistry owned;
  const DeviceRegistry registry = owned.View();
  MulticastSocket listen, search;
  Discovery discovery(form, registry, listen, search, {.port = port});
  ASSERT_TRUE(discovery.StartDiscovery([&](int index) { AddDeviceToBox(form, registry, index); }));
  ASSERT_TRUE(WaitFor([&] {
    form.RunPostedTasks();
    return form.组合框2().ItemCount() == 1;
  }, 6000));
  EXPECT_EQ(form.组合框2().ItemText(0), "Second adapter TV");
  EXPECT_TRUE(form.Messages().empty());

  // The search went out of each adapter: each network heard it from our address there.
  EXPECT_TRUE(Has(renderer.SearchSenders(), "198.51.100.1"));
  EXPECT_TRUE(WaitFor([&] { return Has(onFirst.SearchSenders(), "192.0.2.1"); }, 3000));
  discovery.Stop();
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

  test::MemoryForm form;
  test::OwnedRegistry owned;
  const DeviceRegistry registry = owned.View();
  MulticastSocket listen, search;
  Discovery discovery(form, registry, listen, search);  // the real SSDP port
  ASSERT_TRUE(discovery.StartDiscovery([&](int index) { AddDeviceToBox(form, registry, index); }));
  ASSERT_TRUE(WaitFor([&] {
    form.RunPostedTasks();
    return form.组合框2().ItemCount() == 1;
  }, 6000)) << box.Log();
  EXPECT_EQ(form.组合框2().ItemText(0), Gbk("书房盒子"));

  test::RecordingServer media;
  media.Serve("/film.mp4", test::CannedResponse{.headers = {{"Content-Type", "video/mp4"}}, .body = std::string(4096, '\0')});
  const std::string address = media.Url("/film.mp4?part=1&token=a");
  CastOutcome outcome = CastToDevice(address, 1, registry, Gbk("片名"));
  EXPECT_TRUE(outcome.ok) << outcome.reason << "\n" << box.Log();

  KeyValueTable record;
  ASSERT_TRUE(registry.CopyRecord(1, record));
  EXPECT_EQ(test::PlayingAddress(record), address);
  discovery.Stop();
}

}  // namespace
}  // namespace mm
