#include "cast/discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "cast/multicast_socket.h"
#include "support/fake_renderer.h"
#include "support/memory_form.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

using test::SecondsSince;

using Clock = std::chrono::steady_clock;
using test::CannedResponse;
using test::FakeRenderer;

const test::FakeService kAvTransport{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"};

using test::WaitFor;


class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() : port_(test::SsdpTestPort()) {}

  DiscoveryOptions Options() const { return {.port = port_}; }
  void Start() { Start(Options()); }
  void Start(const DiscoveryOptions& options) {
    discovery_ = std::make_unique<Discovery>(form_, Registry(), listen_, search_, options);
    started_ = discovery_->StartDiscovery([this](int index) { AddDeviceToBox(form_, Registry(), index); });
  }
  DeviceRegistry Registry() { return {lock_, devices_}; }
  ComboBox& Box() { return form_.组合框2(); }
  bool BoxHas(int count, int timeoutMs = 3000) { return WaitFor([&] { return Box().ItemCount() >= count; }, timeoutMs); }

  int port_;
  test::MemoryForm form_;
  SharedLock lock_;
  ValueList devices_;
  MulticastSocket listen_, search_;
  std::unique_ptr<Discovery> discovery_;
  bool started_ = false;
};

TEST_F(DiscoveryTest, ARendererThatAnswersIsListedOnceAndSelected) {
  FakeRenderer tv({.friendlyName = "客厅电视", .services = {kAvTransport}});
  test::SsdpPeer peer(port_, tv.Location(), "uuid:tv-1::upnp:rootdevice");
  Start();
  ASSERT_TRUE(started_);
  ASSERT_TRUE(BoxHas(1));
  EXPECT_EQ(Box().ItemText(0), Gbk("客厅电视"));
  EXPECT_EQ(Box().ItemValue(0), 1);
  EXPECT_EQ(Box().CurrentIndex(), 0);

  // Three searches half a second apart, each answered; still one entry.
  ASSERT_TRUE(WaitFor([&] { return peer.SearchesHeard().size() >= 3; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(peer.SearchesHeard().size(), 3u);
  for (const std::string& search : peer.SearchesHeard()) EXPECT_EQ(search, MSearchText);
  peer.Notify();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Box().ItemCount(), 1);
  EXPECT_EQ(devices_.Count(), 1);
  EXPECT_TRUE(form_.Messages().empty());
}

TEST_F(DiscoveryTest, AnnouncementsAreHeardOnTheSharedPortAndListedInOrder) {
  FakeRenderer first({.friendlyName = "One", .services = {kAvTransport}});
  FakeRenderer second({.friendlyName = "Two", .services = {kAvTransport}});
  test::SsdpPeer a(port_, first.Location(), "uuid:one::upnp:rootdevice");
  test::SsdpPeer b(port_, second.Location(), "uuid:two::upnp:rootdevice");
  a.SetAnswering(false);
  b.SetAnswering(false);
  Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Box().ItemCount(), 0);
  a.Notify();
  ASSERT_TRUE(BoxHas(1));
  b.Notify();
  ASSERT_TRUE(BoxHas(2));
  EXPECT_EQ(Box().ItemText(0), "One");
  EXPECT_EQ(Box().ItemText(1), "Two");
  EXPECT_EQ(Box().ItemValue(1), 2);
  EXPECT_EQ(Box().CurrentIndex(), 0) << "later devices do not move the selection";
}

TEST_F(DiscoveryTest, RefreshEmptiesTheBoxAndFillsItAgain) {
  FakeRenderer tv({.friendlyName = "TV", .services = {kAvTransport}});
  test::SsdpPeer peer(port_, tv.Location(), "uuid:tv::upnp:rootdevice");
  Start();
  ASSERT_TRUE(BoxHas(1));
  peer.SetAnswering(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the first round is over
  discovery_->RefreshDevices();
  EXPECT_EQ(Box().ItemCount(), 0);
  EXPECT_EQ(devices_.Count(), 0);
  peer.SetAnswering(true);
  peer.Notify();
  ASSERT_TRUE(BoxHas(1));
  EXPECT_EQ(Box().ItemText(0), "TV");
  EXPECT_EQ(Box().CurrentIndex(), 0);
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

TEST_F(DiscoveryTest, ALocationThatNeverAnswersHoldsUpNeitherRefreshNorTheNextDevice) {
  test::RecordingServer hanging;
  hanging.Serve("/d.xml", CannedResponse{.silent = true});
  FakeRenderer tv({.friendlyName = "TV", .services = {kAvTransport}});
  test::SsdpPeer stuck(port_, hanging.Url("/d.xml"), "uuid:stuck::upnp:rootdevice");
  test::SsdpPeer good(port_, tv.Location(), "uuid:good::upnp:rootdevice");
  stuck.SetAnswering(false);
  good.SetAnswering(false);
  Start();
  stuck.Notify();
  ASSERT_TRUE(WaitFor([&] { return hanging.RequestCount() >= 1; }, 2000));
  auto start = Clock::now();
  discovery_->RefreshDevices();  // never waits for the fetch
  EXPECT_LT(SecondsSince(start), 0.5);
  good.Notify();
  ASSERT_TRUE(BoxHas(1, 6000));
  EXPECT_LT(SecondsSince(start), 6.0);
  EXPECT_EQ(Box().ItemText(0), "TV");

  stuck.Notify();  // a second hanging fetch is in flight when discovery stops
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  start = Clock::now();
  discovery_->Stop();
  EXPECT_LT(SecondsSince(start), 1.0);
  hanging.Stop();
}

TEST_F(DiscoveryTest, StopEndsWaitingThreadsAtOnceAndStartAfterStopDoesNothing) {
  Start();
  ASSERT_TRUE(started_);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = Clock::now();
  discovery_->Stop();
  EXPECT_LT(SecondsSince(start), 1.0);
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

TEST_F(DiscoveryTest, AddDeviceToBoxIgnoresRecordsThatAreGoneOrListed) {
  devices_.Append(KeyValueTable::FromArguments({"uuid", "a", "name", Gbk("片<b>甲</b>"), "url", "http://h"}));
  AddDeviceToBox(form_, Registry(), 2);
  EXPECT_EQ(Box().ItemCount(), 0);
  AddDeviceToBox(form_, Registry(), 1);
  AddDeviceToBox(form_, Registry(), 1);
  ASSERT_EQ(Box().ItemCount(), 1);
  EXPECT_EQ(Box().ItemText(0), Gbk("片<b>甲</b>"));
}

}  // namespace
}  // namespace mm
