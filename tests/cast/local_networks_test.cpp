/*
 * Checks OnLocalNetwork, which takes a sender address as text and a list of adapter networks, each
 * an address with a prefix length, and says whether the sender is on loopback or inside one of
 * those networks.
 */
#include "cast/local_networks.h"

#include <gtest/gtest.h>

namespace mm {
namespace {

TEST(LocalNetworksTest, ASenderCountsWhenOnLoopbackOrOnTheNetworkOfAnAdapter) {
  const std::vector<Ipv4Network> networks = {{"192.0.2.1", 24}, {"198.51.100.1", 30}, {"203.0.113.9", 32}};
  struct Case {
    const char* sender;
    bool held;
  };
  const Case cases[] = {
      {"192.0.2.2", true},
      {"192.0.2.255", true},
      {"192.0.3.2", false},
      {"198.51.100.2", true},
      {"198.51.100.3", true},
      {"198.51.100.4", false},  // past the /30
      {"203.0.113.9", true},
      {"203.0.113.8", false},
      {"127.0.0.1", true},      // this computer
      {"127.4.5.6", true},
      {"10.0.0.1", false},
      {"0.0.0.0", false},
      {"", false},
      {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(OnLocalNetwork(c.sender, networks), c.held) << c.sender;
}

TEST(LocalNetworksTest, WithoutAdaptersOnlyLoopbackCountsAndAZeroPrefixNamesNoNetwork) {
  EXPECT_TRUE(OnLocalNetwork("127.0.0.1", {}));
  EXPECT_FALSE(OnLocalNetwork("192.0.2.2", {}));
  // A zero prefix does not cover every address: it matches nothing.
  EXPECT_FALSE(OnLocalNetwork("8.8.8.8", {{"192.0.2.1", 0}}));
}

}  // namespace
}  // namespace mm
