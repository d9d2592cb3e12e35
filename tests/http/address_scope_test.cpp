#include "http/address_scope.h"

#include <gtest/gtest.h>

#include "http/curl_transfer.h"
#include "http/http_request.h"
#include "support/recording_server.h"

namespace mm {
namespace {

using test::CannedResponse;
using test::RecordingServer;

// The user's own network against the internet, with this computer's addresses given: the
// documentation ranges stand for public addresses unless the computer has one of them.
TEST(AddressScopeTest, LocalNetworkOrInternet) {
  const std::vector<IpAddress> own = {*ParseIp("198.51.100.7"), *ParseIp("2001:db8::7")};
  struct Case {
    const char* name;
    const char* address;
    bool local;
  };
  const Case cases[] = {
      {"loopback", "127.0.0.1", true},
      {"loopback elsewhere in 127/8", "127.8.9.10", true},
      {"this host", "0.0.0.0", true},
      {"this network", "0.1.2.3", true},
      {"private 10/8", "10.20.30.40", true},
      {"private 172.16/12 low", "172.16.0.1", true},
      {"private 172.16/12 high", "172.31.255.254", true},
      {"just above 172.16/12", "172.32.0.1", false},
      {"just below 172.16/12", "172.15.255.255", false},
      {"private 192.168/16", "192.168.77.10", true},
      {"link-local", "169.254.169.254", true},
      {"shared space 100.64/10", "100.64.0.1", true},
      {"shared space top", "100.127.255.255", true},
      {"just above shared space", "100.128.0.1", false},
      {"public", "203.0.113.5", false},
      {"public, next to private", "192.169.0.1", false},
      {"own IPv4 address", "198.51.100.7", true},
      {"its neighbour", "198.51.100.8", false},
      {"IPv6 loopback", "::1", true},
      {"IPv6 unspecified", "::", true},
      {"IPv6 link-local", "fe80::1", true},
      {"IPv6 link-local with zone", "fe80::1%eth0", true},
      {"IPv6 unique local fc", "fc00::5", true},
      {"IPv6 unique local fd", "fd12:3456::1", true},
      {"IPv6 site-local", "fec0::1", true},
      {"IPv6 public", "2001:db8::1", false},
      {"own IPv6 address", "2001:db8::7", true},
      {"own address in brackets", "[2001:db8::7]", true},
      {"IPv4-mapped loopback", "::ffff:127.0.0.1", true},
      {"IPv4-mapped LAN", "::ffff:192.168.1.1", true},
      {"IPv4-mapped own", "::ffff:198.51.100.7", true},
      {"IPv4-mapped public", "::ffff:203.0.113.5", false},
      {"IPv4-compatible loopback", "::127.0.0.1", true},
      {"NAT64 of a LAN address", "64:ff9b::c0a8:0101", true},
      {"NAT64 of a public address", "64:ff9b::cb00:7105", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto address = ParseIp(c.address);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(IsLocalNetwork(*address, own), c.local);
  }
}

TEST(AddressScopeTest, OnlyAddressTextParses) {
  for (const char* text : {"", "localhost", "example.com", "1.2.3", "1.2.3.4.5", "256.1.1.1", "[::1", "::g"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseIp(text).has_value());
  }
}

// This computer's loopback is among its own addresses, and a name is judged by what it
// resolves to: a name nobody resolves is not at home.
TEST(AddressScopeTest, HostsJudgedByTheirAddresses) {
  bool ownLoopback = false;
  for (const IpAddress& mine : OwnAddresses()) ownLoopback = ownLoopback || mine == *ParseIp("127.0.0.1");
  EXPECT_TRUE(ownLoopback);
  EXPECT_TRUE(HostIsLocalNetwork("127.0.0.1"));
  EXPECT_TRUE(HostIsLocalNetwork("[::1]"));
  EXPECT_TRUE(HostIsLocalNetwork("localhost"));
  EXPECT_FALSE(HostIsLocalNetwork("203.0.113.5"));
  EXPECT_FALSE(HostIsLocalNetwork("no-such-host.invalid"));
  EXPECT_FALSE(HostIsLocalNetwork(""));
}

// A request that must stay off the user's own network is refused at the connection, told
// apart from a server that does not answer; the same request allowed there reaches it.
TEST(AddressScopeTest, ARefusedConnectionIsToldApart) {
  RecordingServer server;
  server.Serve("/p", CannedResponse{.body = "poster"});
  struct Case {
    const char* name;
    std::string url;
    bool allowed;
    bool answered, refused;
  };
  const Case cases[] = {
      {"allowed", server.Url("/p"), true, true, false},
      {"refused", server.Url("/p"), false, false, true},
      {"by name, refused", "http://localhost:" + std::to_string(server.Port()) + "/p", false, false, true},
      {"nobody listening", "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/p", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    TransferRequest request;
    request.url = c.url;
    request.connectTimeoutMs = 5000;
    request.localNetworkAllowed = c.allowed;
    const TransferResult result = RunTransfer(request);
    EXPECT_EQ(result.answered, c.answered);
    EXPECT_EQ(result.refusedAddress, c.refused);
    EXPECT_EQ(server.RequestCount(), c.answered ? 1u : 0u);
  }
  // The general client passes the rule on; a kept connection opened without it is not reused.
  HttpSession kept;
  EXPECT_EQ(HttpRequest({.url = server.Url("/p"), .requestObject = &kept}), "poster");
  EXPECT_EQ(HttpRequest({.url = server.Url("/p"), .requestObject = &kept, .localNetworkAllowed = false}), "");
  EXPECT_EQ(server.RequestCount(), 1u);
}

}  // namespace
}  // namespace mm
