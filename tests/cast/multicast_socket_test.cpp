/*
 * Exercises MulticastSocket on the real network stack, using the SSDP group on a port from
 * test::SsdpTestPort. It covers opening with a shared port, getting the socket's own group sends
 * back through multicast loopback, and the default, unbounded and woken forms of the receive wait.
 * It also covers empty and oversized datagrams, and the reports passed to the process-wide error
 * hook. TearDown empties that hook after every test, because several tests install lambdas that
 * capture a local vector.
 */
#include "cast/multicast_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/ssdp_peer.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

using test::SecondsSince;

using Clock = std::chrono::steady_clock;
constexpr const char* kGroup = "239.255.255.250";


class MulticastSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { port_ = test::SsdpTestPort(); }
  // Without this, a later report would reach a lambda whose captured vector no longer exists.
  void TearDown() override { SetSocketErrorHook({}); }

  // Opens with an empty bind address and kGroup. The tests below rely on this form sharing the
  // port with other listeners and hearing its own sends.
  bool OpenOnGroup(MulticastSocket& socket) { return socket.Open("", port_, false, true, kGroup, true); }

  int port_ = 0;
};

TEST_F(MulticastSocketTest, ADatagramSentToTheGroupComesBackThroughTheLoopback) {
  MulticastSocket socket;
  ASSERT_TRUE(OpenOnGroup(socket));
  EXPECT_EQ(socket.LocalPort(), port_);
  ASSERT_TRUE(socket.SendTo("hello group", kGroup, port_));
  ReceivedDatagram datagram;
  // A buffer size of 0 means the socket's default buffer. 2000 is the wait in milliseconds.
  ASSERT_TRUE(socket.Receive(datagram, 0, 2000));
  EXPECT_TRUE(datagram.gotDatagram);
  EXPECT_EQ(datagram.data, "hello group");
  // "hello group" is 11 bytes.
  EXPECT_EQ(datagram.length, 11);
  EXPECT_EQ(datagram.senderPort, port_);
  EXPECT_FALSE(datagram.senderAddress.empty());
}

TEST_F(MulticastSocketTest, TwoProgramsShareTheSsdpPortAndBothHearTheGroup) {
  MulticastSocket first, second;
  ASSERT_TRUE(OpenOnGroup(first));
  ASSERT_TRUE(OpenOnGroup(second));
  // A third socket on the same port shows the port is shared beyond the two under test.
  test::SsdpPeer peer(port_, "http://127.0.0.1:1/d.xml", "uuid:x::upnp:rootdevice");  // a third listener
  ASSERT_TRUE(first.SendTo("NOTIFY", kGroup, port_));
  // Each member bound to the port gets its own copy of one group send.
  for (MulticastSocket* socket : {&first, &second}) {
    ReceivedDatagram datagram;
    ASSERT_TRUE(socket->Receive(datagram, 0, 2000));
    EXPECT_EQ(datagram.data, "NOTIFY");
  }
}

TEST_F(MulticastSocketTest, TheDefaultWaitIsOneSecondAndEndsWithoutADatagram) {
  MulticastSocket socket;
  ASSERT_TRUE(OpenOnGroup(socket));
  ReceivedDatagram datagram;
  // Preset to true so the test can show that a wait that ends empty clears it.
  datagram.gotDatagram = true;
  auto start = Clock::now();
  // A wait of 0 means the default of one second. Ending without a datagram still returns true, so
  // a timeout is not a failure.
  EXPECT_TRUE(socket.Receive(datagram, 0, 0));
  double waited = SecondsSince(start);
  EXPECT_FALSE(datagram.gotDatagram);
  // 0.95 rather than 1.0 leaves room for clock granularity.
  EXPECT_GE(waited, 0.95);
  EXPECT_LT(waited, 10.0) << "a wait that does not end on time";
}

TEST_F(MulticastSocketTest, EmptyAndOversizedDatagramsAreFailuresThatLeaveTheSocketUsable) {
  MulticastSocket socket;
  ASSERT_TRUE(OpenOnGroup(socket));
  ASSERT_TRUE(socket.SendTo("", kGroup, port_));  // an empty datagram is sent
  ReceivedDatagram datagram;
  // An empty datagram is received, but Receive reports it as a failure with length 0 and no data.
  EXPECT_FALSE(socket.Receive(datagram, 0, 2000));
  EXPECT_EQ(datagram.length, 0);
  EXPECT_TRUE(datagram.data.empty());

  ASSERT_TRUE(socket.SendTo(std::string(100, 'x'), kGroup, port_));
  // A 100-byte datagram into a 64-byte buffer fails, yet length still reports more than 64.
  EXPECT_FALSE(socket.Receive(datagram, 64, 2000));  // larger than the buffer
  EXPECT_GT(datagram.length, 64);

  // Neither failure closes the socket or leaves data queued ahead of the next datagram.
  ASSERT_TRUE(socket.SendTo("after", kGroup, port_));
  ASSERT_TRUE(socket.Receive(datagram, 0, 2000));
  EXPECT_EQ(datagram.data, "after");
}

TEST_F(MulticastSocketTest, AClosedSocketNeitherSendsNorReceives) {
  MulticastSocket socket;
  ReceivedDatagram datagram;
  datagram.data = "untouched";
  // On a socket never opened, Receive fails without touching the datagram.
  EXPECT_FALSE(socket.Receive(datagram, 0, 10));
  EXPECT_EQ(datagram.data, "untouched");
  EXPECT_FALSE(socket.SendTo("x", "127.0.0.1", port_));
  socket.Close();  // closing a closed socket does nothing
  EXPECT_FALSE(socket.IsOpen());
}

TEST_F(MulticastSocketTest, OpenReplacesTheOpenSocketAndPortZeroLetsTheSystemChoose) {
  MulticastSocket socket;
  ASSERT_TRUE(socket.Open("", 0, false, false, ""));
  int first = socket.LocalPort();
  EXPECT_GT(first, 0);
  // A second Open replaces the first socket. A negative port, like 0, lets the system choose.
  ASSERT_TRUE(socket.Open("127.0.0.1", -5, true, false, ""));
  EXPECT_GT(socket.LocalPort(), 0);

  MulticastSocket sender;
  ASSERT_TRUE(sender.Open("", 0, false, false, ""));
  ASSERT_TRUE(sender.SendTo("direct", "127.0.0.1", socket.LocalPort()));
  ReceivedDatagram datagram;
  ASSERT_TRUE(socket.Receive(datagram, 0, 2000));
  EXPECT_EQ(datagram.data, "direct");
  // The sender's address comes back as dotted text and its port as the sender's bound port.
  EXPECT_EQ(datagram.senderAddress, "127.0.0.1");
  EXPECT_EQ(datagram.senderPort, sender.LocalPort());
}

TEST_F(MulticastSocketTest, WakeEndsAWaitWithoutLimitFromAnotherThread) {
  MulticastSocket socket;
  ASSERT_TRUE(OpenOnGroup(socket));
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    socket.Wake();
  });
  ReceivedDatagram datagram;
  auto start = Clock::now();
  // A wait of -1 has no limit. Wake from another thread ends it with false.
  EXPECT_FALSE(socket.Receive(datagram, 0, -1));
  EXPECT_LT(SecondsSince(start), 10.0) << "the wait has no limit of its own: only Wake ends it";
  waker.join();
  // The wake state persists, so the next unlimited wait returns false at once.
  EXPECT_FALSE(socket.Receive(datagram, 0, -1)) << "stays woken until rearmed";
  socket.Rearm();
  // After Rearm, a 50 ms wait times out normally and returns true.
  EXPECT_TRUE(socket.Receive(datagram, 0, 50));
}

TEST_F(MulticastSocketTest, FailuresAreReportedToTheHookWithTheirPrefix) {
  std::vector<std::string> reports;
  SetSocketErrorHook([&](const std::string& text) { reports.push_back(text); });

  MulticastSocket holder, second;
  ASSERT_TRUE(holder.Open("127.0.0.1", 0, false, false, ""));
  // The port is taken by a socket that does not share it: the bind fails with the system's text.
  EXPECT_FALSE(second.Open("127.0.0.1", holder.LocalPort(), false, false, ""));
  EXPECT_FALSE(second.IsOpen());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].empty());
  // The system's error text reaches the hook with no surrounding whitespace.
  EXPECT_EQ(reports[0], Trim(reports[0]));

  // A unicast address is no group to join.
  EXPECT_FALSE(second.Open("", 0, false, true, "127.0.0.1"));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].rfind(Gbk("加入组播失败："), 0), 0u) << reports[1];
  EXPECT_GT(reports[1].size(), Gbk("加入组播失败：").size());
  // Open returns false for a failed join even though the socket stays bound and open.
  EXPECT_TRUE(second.IsOpen()) << "a failed join leaves the socket open";
}

TEST_F(MulticastSocketTest, AnEmptiedHookHearsNothingMore) {
  std::vector<std::string> reports;
  SetSocketErrorHook([&](const std::string& text) { reports.push_back(text); });
  SetSocketErrorHook({});
  MulticastSocket socket;
  // A failing join with the hook emptied produces no call at all.
  EXPECT_FALSE(socket.Open("", 0, false, true, "127.0.0.2"));
  EXPECT_TRUE(reports.empty());
}

TEST_F(MulticastSocketTest, TheGroupIsJoinedOnEachAdapterGivenAndOneIsEnough) {
  std::vector<std::string> reports;
  SetSocketErrorHook([&](const std::string& text) { reports.push_back(text); });
  MulticastSocket socket;
  // 192.0.2.99 is no adapter of this computer; loopback is.
  ASSERT_TRUE(socket.Open("", port_, false, true, kGroup, true, {"192.0.2.99", "127.0.0.1"}));
  EXPECT_TRUE(reports.empty());
  // Joining again on an adapter where the socket is already a member returns true.
  EXPECT_TRUE(socket.JoinGroup(kGroup, "127.0.0.1")) << "a member there already";
  EXPECT_FALSE(socket.JoinGroup(kGroup, "192.0.2.99"));
  EXPECT_TRUE(socket.SetSendInterface("127.0.0.1"));
  EXPECT_FALSE(socket.SetSendInterface("192.0.2.99"));
  ASSERT_TRUE(socket.SendTo("out of loopback", kGroup, port_));
  ReceivedDatagram datagram;
  ASSERT_TRUE(socket.Receive(datagram, 0, 2000));
  EXPECT_EQ(datagram.data, "out of loopback");

  MulticastSocket nowhere;
  // When every adapter fails, Open returns false and the hook hears one report, not one per
  // adapter.
  EXPECT_FALSE(nowhere.Open("", port_, false, true, kGroup, true, {"192.0.2.99", "198.51.100.99"}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind(Gbk("加入组播失败："), 0), 0u) << reports[0];
}

TEST_F(MulticastSocketTest, ASocketWhoseJoinsAllFailIsBoundAndHearsTheGroupOnceJoinedLater) {
  struct Case {
    const char* name;
    std::vector<std::string> adapters;
  };
  // As at a start with no adapter up: no join succeeds.
  const Case cases[] = {
      {"adapters that are not this computer's", {"192.0.2.99", "198.51.100.99"}},
      {"one adapter that is not", {"203.0.113.99"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh port for each case keeps the earlier case's socket from sharing the group traffic.
    const int port = test::SsdpTestPort();
    MulticastSocket socket;
    // Open returns false, yet the socket stays bound to the requested port.
    EXPECT_FALSE(socket.Open("", port, false, true, kGroup, true, c.adapters));
    ASSERT_TRUE(socket.IsOpen());
    EXPECT_EQ(socket.LocalPort(), port) << "bound whatever the joins did";

    // The adapter comes up: a later join is all it takes to hear the group.
    ASSERT_TRUE(socket.JoinGroup(kGroup, "127.0.0.1"));
    MulticastSocket sender;
    ASSERT_TRUE(sender.Open("", 0, false, false, ""));
    // The send goes out on loopback, where the later join was made.
    ASSERT_TRUE(sender.SetSendInterface("127.0.0.1"));
    ASSERT_TRUE(sender.SendTo("NOTIFY", kGroup, port));
    ReceivedDatagram datagram;
    ASSERT_TRUE(socket.Receive(datagram, 0, 2000));
    EXPECT_TRUE(datagram.gotDatagram);
    EXPECT_EQ(datagram.data, "NOTIFY");
  }
}

}  // namespace
}  // namespace mm
