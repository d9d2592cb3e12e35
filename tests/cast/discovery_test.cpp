#include "cast/discovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "cast/multicast_socket.h"
#include "support/fake_renderer.h"
#include "support/test_socket.h"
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

// A socket whose receives can be made to fail, as a receive does when an adapter goes away or
// the network reports an error for an earlier datagram (a forged ICMP message): the next
// `failures` receives fail; a negative count makes every one fail until it is set again.
class FlakySocket : public MulticastSocket {
 public:
  std::atomic<int> failures{0};
  std::atomic<int> calls{0};

  bool Receive(ReceivedDatagram& out, int bufferSize, int timeoutMs) override {
    ++calls;
    const int left = failures.load();
    if (left != 0) {
      if (left > 0) --failures;
      out.length = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a real failure takes a moment too
      return false;
    }
    return MulticastSocket::Receive(out, bufferSize, timeoutMs);
  }
};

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
  // A fresh start for the next case of a table: a new port, an empty box, no discovery.
  void NextCase() {
    discovery_.reset();
    port_ = test::SsdpTestPort();
    form_.组合框2().ClearItems();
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
  FlakySocket listen_, search_;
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
  // The device keeps quiet through the first Refresh, so that the emptied box and registry are
  // seen before an answer to its search can fill them again (on loopback that takes
  // milliseconds); the next Refresh's search finds it.
  peer.SetAnswering(false);
  discovery_->RefreshDevices();
  EXPECT_EQ(Box().ItemCount(), 0);
  EXPECT_EQ(Count(), 0);
  peer.SetAnswering(true);
  discovery_->RefreshDevices();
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

// Beside a good renderer, a device that tries to aim the program's requests elsewhere: at a
// service on this computer (an admin page on loopback) or at another host. The good one is
// listed, the other is not, and nothing reaches either target.
TEST_F(DiscoveryTest, ADeviceIsHeardOnlyAtTheAddressItSpokeFrom) {
  test::RecordingServer decoy;  // a service on loopback that no device should reach
  decoy.Serve("/d.xml", CannedResponse{.body = test::DescriptionXml({.friendlyName = "Decoy", .services = {kAvTransport}})});
  test::RecordingServer elsewhere("127.0.0.2");  // another host
  elsewhere.Serve("/d.xml", CannedResponse{.body = test::DescriptionXml({.friendlyName = "Elsewhere", .services = {kAvTransport}})});
  test::RecordingServer hostile;  // the device's own
  hostile.Serve("/to-loopback.xml", CannedResponse{.status = 302, .reason = "Found",
                                                   .headers = {{"Location", decoy.Url("/admin?reboot=1")}}});
  hostile.Serve("/to-elsewhere.xml", CannedResponse{.status = 302, .reason = "Found",
                                                    .headers = {{"Location", elsewhere.Url("/d.xml")}}});
  hostile.Serve("/urlbase-elsewhere.xml", CannedResponse{.body = test::DescriptionXml(
      {.friendlyName = "Hostile", .urlBase = elsewhere.Url("/"), .services = {kAvTransport}})});
  hostile.Serve("/control-elsewhere.xml", CannedResponse{.body = test::DescriptionXml(
      {.friendlyName = "Hostile", .services = {{kAvTransport.serviceType, elsewhere.Url("/AVTransport/control")}}})});
  hostile.Serve("/control-on-loopback.xml", CannedResponse{.body = test::DescriptionXml(
      {.friendlyName = "Hostile", .dlnaDoc = "", .services = {{kAvTransport.serviceType, "//127.0.0.2:" +
       std::to_string(elsewhere.Port()) + "/AVTransport/control"}}})});
  const std::string decoyPort = std::to_string(decoy.Port());
  struct Case {
    const char* name;
    std::string sender, location;
  };
  const Case cases[] = {
      {"LOCATION on another host than the sender", "127.0.0.2", decoy.Url("/d.xml")},
      {"LOCATION with a host name for the address", "127.0.0.1", "http://localhost:" + decoyPort + "/d.xml"},
      {"LOCATION with the address in octal", "127.0.0.1", "http://0177.0.0.1:" + decoyPort + "/d.xml"},
      {"a description that redirects to loopback", "127.0.0.1", hostile.Url("/to-loopback.xml")},
      {"a description that redirects to another host", "127.0.0.1", hostile.Url("/to-elsewhere.xml")},
      {"URLBase on another host", "127.0.0.1", hostile.Url("/urlbase-elsewhere.xml")},
      {"the only AVTransport on another host", "127.0.0.1", hostile.Url("/control-elsewhere.xml")},
      {"a control URL naming another host without a scheme", "127.0.0.1", hostile.Url("/control-on-loopback.xml")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    FakeRenderer tv({.friendlyName = "TV", .services = {kAvTransport}});
    test::SsdpPeer good(port_, tv.Location(), "uuid:good::upnp:rootdevice");
    test::SsdpPeer bad(port_, c.location, "uuid:bad::upnp:rootdevice", {.sourceAddress = c.sender});
#ifdef _WIN32
    // Wine binds a datagram socket to an adapter, not to an address: whatever loopback address
    // it is given, it speaks from 127.0.0.1.
    const bool ownSource = c.sender == "127.0.0.1";
#else
    const bool ownSource = bad.SpeaksFromItsSource();
#endif
    if (!ownSource) {
      std::cout << "[ SKIPPED  ] " << c.name << ": no datagram can come from " << c.sender << " here\n";
      continue;
    }
    Start();
    ASSERT_TRUE(BoxHas(1));
    bad.Notify();
    // Well past the moment a fetch and an entry would have come.
    EXPECT_TRUE(test::StaysFalse([&] {
      form_.RunPostedTasks();
      return Box().ItemCount() > 1 || decoy.RequestCount() > 0 || elsewhere.RequestCount() > 0;
    }, 1500));
    EXPECT_EQ(Box().ItemText(0), "TV");
    EXPECT_EQ(decoy.RequestCount(), 0u);
    EXPECT_EQ(elsewhere.RequestCount(), 0u);
  }
}

TEST_F(DiscoveryTest, AUtf8HeaderBeforeLocationHidesNoDevice) {
  struct Case {
    const char* name;
    std::string header;
  };
  // Datagrams are UTF-8: a value may end in any number of bytes of 0x80 and above.
  const Case cases[] = {
      {"a room name of five characters (15 bytes)", "X-Room: \xE5\xAE\xA2\xE5\x8E\x85\xE7\x9A\x84\xE7\x94\xB5\xE8\xA7\x86\r\n"},
      {"one byte of 0x80 and above", "X-Model: \xC3\r\n"},
      {"a name that ends in such a byte", "X-\xE5: 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    FakeRenderer tv({.friendlyName = "客厅的电视", .services = {kAvTransport}});
    test::SsdpPeer peer(port_, tv.Location(), "uuid:room::upnp:rootdevice", {.headersBeforeLocation = c.header});
    Start();
    ASSERT_TRUE(BoxHas(1, 3000)) << "found by its answer";
    discovery_->RefreshDevices();
    peer.SetAnswering(false);
    peer.Notify();
    ASSERT_TRUE(BoxHas(1, 3000)) << "found by its announcement";
    EXPECT_EQ(Box().ItemText(0), Gbk("客厅的电视"));
  }
}

TEST_F(DiscoveryTest, FailedReceivesAreTriedAgainAndEndNoReceiveThread) {
  struct Case {
    const char* name;
    bool onListenSocket;  // else the search socket, which reads the answers to the search
    int failures;         // -1: failing for a second, then working again
  };
  const Case cases[] = {
      {"one failure on the listening socket", true, 1},
      {"failures in a row on the listening socket", true, 5},
      {"one failure on the search socket", false, 1},
      {"a failure that lasts a second on the search socket", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    FakeRenderer tv({.friendlyName = "TV", .services = {kAvTransport}});
    test::SsdpPeer peer(port_, tv.Location(), "uuid:tv::upnp:rootdevice", {.strict = true});
    peer.SetAnswering(!c.onListenSocket);
    FlakySocket& flaky = c.onListenSocket ? listen_ : search_;
    flaky.failures = c.failures;
    flaky.calls = 0;
    Start();
    ASSERT_TRUE(started_);
    if (c.failures < 0) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      // Tried again after a pause, not in a loop that takes the processor.
      EXPECT_LT(flaky.calls.load(), 50);
      EXPECT_GT(flaky.calls.load(), 1);
      flaky.failures = 0;
    }
    if (c.onListenSocket) {
      ASSERT_TRUE(WaitFor([&] { return flaky.failures == 0; }, 3000));
      peer.Notify();
    } else {
      ASSERT_TRUE(WaitFor([&] { return flaky.failures == 0; }, 3000));
      discovery_->RefreshDevices();  // answers arrive after the failures
    }
    ASSERT_TRUE(BoxHas(1, 4000));
    EXPECT_EQ(Box().ItemText(0), "TV");
  }
  listen_.failures = 0;
  search_.failures = 0;
}

TEST_F(DiscoveryTest, RefreshOpensAndReadsAListeningSocketThatCouldNotBeOpened) {
  // Another program holds the SSDP port without sharing it: the listening socket cannot be
  // bound at start.
  test::SocketHandle holder = test::OpenSocket(SOCK_DGRAM);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port_));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  FakeRenderer tv({.friendlyName = "TV", .services = {kAvTransport}});
  test::SsdpPeer peer(port_, tv.Location(), "uuid:tv::upnp:rootdevice");  // it only announces
  peer.SetAnswering(false);
  Start();
  ASSERT_TRUE(started_) << "the search socket opened";
  EXPECT_FALSE(listen_.IsOpen());

  // The other program ends; Refresh opens the listening socket and its thread reads it.
  test::CloseSocket(holder);
  discovery_->RefreshDevices();
  EXPECT_EQ(listen_.LocalPort(), port_);
  peer.Notify();
  ASSERT_TRUE(BoxHas(1, 3000));
  EXPECT_EQ(Box().ItemText(0), "TV");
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
