#pragma once
// Which senders discovery listens to. An SSDP answer or announcement comes from a device on one
// of the networks the computer's adapters are on; a datagram from anywhere else (routed in
// from afar, or with a forged sender) is no device the user could cast to, and is dropped
// before anything in it is read. The computer's own loopback is one of its networks: a
// renderer on this very computer answers from there.

#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include "cast/network_interfaces.h"

namespace mm {

// True when the dotted IPv4 `sender` lies on loopback (127.0.0.0/8) or on one of `networks`.
bool OnLocalNetwork(std::string_view sender, const std::vector<Ipv4Network>& networks);

// The networks of the adapters discovery listens on, read again at Reload (a Refresh) and
// whenever a sender is on none of them and the last reading is more than a second old (an
// adapter that came up since). Safe for the receive threads to share.
class LocalNetworks {
 public:
  void Reload();
  bool Holds(std::string_view sender);

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex mutex_;
  std::vector<Ipv4Network> networks_;
  Clock::time_point readAt_{};
  bool read_ = false;
};

}  // namespace mm
