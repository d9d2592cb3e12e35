#include "cast/discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "cast/multicast_socket.h"
#include "support/fake_renderer.h"
#include "support/memory_form.h"
#include "support/owned_registry.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

using Clock = std::chrono::steady_clock;
using test::CannedResponse;
using test::FakeRenderer;
using test::SecondsSince;
using test::WaitFor;

const test::FakeService kAvTransport{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"};

// The search as a device receives it, byte for byte: the header lines end with an empty line.
const std::string kSearchBytes =
    "M-SEARCH * HTTP/1.1\r\n"
    "MX: 5\r\n"
    "ST: upnp:rootdevice\r\n"
    "MAN: \"ssdp:discover\"\r\n"
    "User-Agent: UPnP/1.0 DLNADOC/1.50 Platinum/1.0.5.13\r\n"
    "Connection: close\r\n"
    "Host: 239.255.255.250:1900\r\n"
    "\r\n";

// The test thread plays the window thread: entries posted to it are added while it waits.
class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() : port_(test::SsdpTestPort()) {}

  DiscoveryOptions Options() const { return {.port = port_}; }
  void Start() { Start(Options()); }
  void Start(const DiscoveryOptions& options) {
    discovery_ = std::make_unique<Discovery>(form_, Registry(), listen_, search_, options);
    started_ = discovery_->StartDiscovery([this](int index) { AddDeviceToBox(form_, Registry(), index); });
  }
  DeviceRegistry Registry() { return registry_.View(); }
  ComboBox& Box() { return form_.组合框2(); }
  int Count() { return registry_.Count(); }
  bool BoxHas(int count, int limitMs = 5000) {
    return WaitFor([&] {
      form_.RunPostedTasks();
      return Box().ItemCount() >= count;
    }, limitMs);
  }

  int port_;
  test::MemoryForm form_;
  test::OwnedRegistry registry_;
  ValueList& devices_ = registry_.devices;
  MulticastSocket listen_, search_;
  std::unique_ptr<Discovery> discovery_;
  bool started_ = false;
};

TEST(SearchTextTest, IsACompleteHttpRequestOf173Bytes) {
  EXPECT_EQ(std::string(MSearchText), kSearchBytes);
  EXPECT_EQ(MSearchText.size(), 173u);
}

TEST_F(DiscoveryTest, ARendererThatAnswersTheSearchIsListedOnceAndSelected) {
  struct Case {
    const char* name;
    bool strict;
  };
  // The strict peer answers only a complete search and never announces itself, as the SSDP
  // stacks of most TVs and of Rygel do.
  for (const Case& c : {Case{"lenient peer", false}, Case{"strict peer", true}}) {
    SCOPED_TRACE(c.name);
    port_ = test::SsdpTestPort();
    form_.组合框2().ClearItems();
    FakeRenderer tv({.friendlyName = "客厅电视", .services = {kAvTransport}});
    test::SsdpPeer peer(port_, tv.Location(), "uuid:tv-1::upnp:rootdevice", {.strict = c.strict});
    const auto start = Clock::now();
    Start();
    ASSERT_TRUE(started_);
    ASSERT_TRUE(BoxHas(1));
    EXPECT_EQ(Box().ItemText(0), Gbk("客厅电视"));
    EXPECT_EQ(Box().ItemValue(0), 1);
    EXPECT_EQ(Box().CurrentIndex(), 0);

    // Three searches half a second apart, each answered; still one entry. A fourth would have
    // come half a second after the third: look well after that.
    ASSERT_TRUE(WaitFor([&] { return peer.SearchesHeard().size() >= 3; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return SecondsSince(start) > 2.5; }, 5000));
    form_.RunPostedTasks();
    EXPECT_EQ(peer.SearchesHeard().size(), 3u);
    for (const std::string& search : peer.SearchesHeard()) EXPECT_EQ(search, kSearchBytes);
    EXPECT_EQ(Box().ItemCount(), 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_TRUE(form_.Messages().empty());
    discovery_.reset();
  }
}

TEST_F(DiscoveryTest, AnnouncementsAreHeardOnTheSharedPortAndListedInOrder) {
  FakeRenderer first({.friendlyName = "One", .services = {kAvTransport}});
  FakeRenderer second({.friendlyName = "Two", .services = {kAvTransport}});
  test::SsdpPeer a(port_, first.Location(), "uuid:one::upnp:rootdevice");
  test::SsdpPeer b(port_, second.Location(), "uuid:two::upnp:rootdevice");
  a.SetAnswering(false);
  b.SetAnswering(false);
  Start();
  a.Notify();
  ASSERT_TRUE(BoxHas(1));
  b.Notify();
  ASSERT_TRUE(BoxHas(2));
  EXPECT_EQ(Box().ItemText(0), "One");
  EXPECT_EQ(Box().ItemText(1), "Two");
  EXPECT_EQ(Box().ItemValue(1), 2);
  EXPECT_EQ(Box().CurrentIndex(), 0) << "later devices do not move the selection";
}

TEST_F(DiscoveryTest, RefreshEmptiesTheBoxAndFindsTheDeviceAgainBySearching) {
  FakeRenderer tv({.friendlyName = "TV", .services = {kAvTransport}});
  test::SsdpPeer peer(port_, tv.Location(), "uuid:tv::upnp:rootdevice", {.strict = true});
  Start();
  ASSERT_TRUE(BoxHas(1));
  ASSERT_TRUE(WaitFor([&] { return peer.SearchesHeard().size() >= 3; }, 5000));  // the first round is over
  discovery_->RefreshDevices();
  EXPECT_EQ(Box().ItemCount(), 0);
  EXPECT_EQ(Count(), 0);
  ASSERT_TRUE(BoxHas(1));
  EXPECT_EQ(Box().ItemText(0), "TV");
  EXPECT_EQ(Box().ItemValue(0), 1);
  EXPECT_EQ(Box().CurrentIndex(), 0);
}

TEST_F(DiscoveryTest, AnEntryOnItsWayWhenRefreshComesIsDropped) {
  FakeRenderer old({.friendlyName = "Old", .services = {kAvTransport}});
  FakeRenderer fresh({.friendlyName = "Fresh", .services = {kAvTransport}});
  test::SsdpPeer a(port_, old.Location(), "uuid:old::upnp:rootdevice");
  test::SsdpPeer b(port_, fresh.Location(), "uuid:fresh::upnp:rootdevice");
  a.SetAnswering(false);
  b.SetAnswering(false);
  Start();
  a.Notify();
  // The record is in, its entry posted to the window thread but not yet added...
  ASSERT_TRUE(WaitFor([&] { return Count() == 1; }, 5000));
  // ...when Refresh runs there first.
  discovery_->RefreshDevices();
  b.Notify();
  ASSERT_TRUE(WaitFor([&] { return Count() == 1 && registry_.Name(1) == "Fresh"; }, 5000));
  ASSERT_TRUE(BoxHas(1));
  form_.RunPostedTasks();
  ASSERT_EQ(Box().ItemCount(), 1);
  EXPECT_EQ(Box().ItemText(0), "Fresh") << "no stale entry hides the device that now has index 1";
  EXPECT_EQ(Box().ItemValue(0), 1);
}

TEST_F(DiscoveryTest, BadDatagramsNeverEndDiscovery) {
  FakeRenderer tv({.friendlyName = "TV", .services = {kAvTransport}});
  test::SsdpPeer peer(port_, tv.Location(), "uuid:tv::upnp:rootdevice");
  peer.SetAnswering(false);
  Start();
  std::string garbage;
  for (int i = 0; i < 10240; ++i) garbage += static_cast<char>((i * 131) % 256);
  peer.SendRaw("");
  peer.SendRaw(garbage);
  peer.SendRaw(std::string(20000, 'x'));  // larger than the receive buffer
  peer.SendRaw("HTTP/1.1 200 OK\r\nno colon here\r\nLOCATION\r\n\r\n");
  peer.SendRaw(std::string("LOCATION: ") + tv.Location() + std::string(1, '\0') + "USN: uuid:z::x\r\n");
  peer.SendRaw("", search_.LocalPort());
  peer.SendRaw(std::string(20000, 'y'), search_.LocalPort());
  peer.Notify();
  ASSERT_TRUE(BoxHas(1));
  EXPECT_EQ(Box().ItemCount(), 1);
}

TEST_F(DiscoveryTest, ASilentLocationRepeatedHoldsUpNeitherRefreshNorAnotherDevice) {
  test::RecordingServer hanging;
  hanging.Serve("/d.xml", CannedResponse{.silent = true});
  FakeRenderer tv({.friendlyName = "TV", .services = {kAvTransport}});
  test::SsdpPeer stuck(port_, hanging.Url("/d.xml"), "uuid:stuck::upnp:rootdevice");
  test::SsdpPeer good(port_, tv.Location(), "uuid:good::upnp:rootdevice");
  stuck.SetAnswering(false);
  good.SetAnswering(false);
  Start();
  for (int i = 0; i < 20; ++i) stuck.Notify();
  ASSERT_TRUE(WaitFor([&] { return hanging.RequestCount() >= 1; }, 3000));
  discovery_->RefreshDevices();  // never waits for the fetch
  for (int i = 0; i < 20; ++i) stuck.Notify();
  // The description fetch times out after 5 s; the good device must not wait for it.
  auto start = Clock::now();
  good.Notify();
  ASSERT_TRUE(BoxHas(1, 10000));
  EXPECT_LT(SecondsSince(start), 4.0);
  EXPECT_EQ(Box().ItemText(0), "TV");
  EXPECT_EQ(hanging.RequestCount(), 1u) << "one fetch of a LOCATION at a time";

  start = Clock::now();
  discovery_->Stop();  // with the silent fetch in flight
  EXPECT_LT(SecondsSince(start), 3.0);
  hanging.Stop();
}

TEST_F(DiscoveryTest, StopEndsWaitingThreadsAtOnceAndStartAfterStopDoesNothing) {
  Start();
  ASSERT_TRUE(started_);
  auto start = Clock::now();
  discovery_->Stop();
  EXPECT_LT(SecondsSince(start), 3.0);
  EXPECT_FALSE(listen_.IsOpen());
  EXPECT_FALSE(discovery_->StartDiscovery({}));
}

TEST_F(DiscoveryTest, AFirstSearchThatCannotBeSentIsReported) {
  DiscoveryOptions options = Options();
  options.port = 0;  // no datagram can go to port 0
  Start(options);
  EXPECT_TRUE(started_);
  EXPECT_EQ(form_.Messages(), std::vector<std::string>{Gbk("发送失败")});
}

TEST_F(DiscoveryTest, AddDeviceToBoxIgnoresRecordsThatAreGoneListedOrOfAnEarlierList) {
  devices_.Append(KeyValueTable::FromArguments({"uuid", "a", "name", Gbk("片<b>甲</b>"), "url", "http://h"}));
  AddDeviceToBox(form_, Registry(), 2);
  AddDeviceToBox(form_, Registry(), 1);
  AddDeviceToBox(form_, Registry(), 1);
  form_.RunPostedTasks();
  ASSERT_EQ(Box().ItemCount(), 1);
  EXPECT_EQ(Box().ItemText(0), Gbk("片<b>甲</b>"));

  Box().ClearItems();
  AddDeviceToBox(form_, Registry(), 1);
  Registry().Clear();
  devices_.Append(KeyValueTable::FromArguments({"uuid", "b", "name", "New", "url", "http://h"}));
  form_.RunPostedTasks();
  EXPECT_EQ(Box().ItemCount(), 0);
}

}  // namespace
}  // namespace mm
