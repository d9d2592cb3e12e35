#pragma once
// A device's side of SSDP for tests: it listens on the group port (shared, as real stacks do),
// answers every M-SEARCH unicast to the searcher with the LOCATION and USN it was given, and
// can announce itself with NOTIFY or send any datagram. Raw sockets, so the program's own
// socket code is not its own witness.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/socket_handle.h"

namespace mm::test {

class WakeSignal;

// A port in the high range for one test's SSDP traffic, so that tests running side by side
// in the same namespace do not hear each other's searches.
int SsdpTestPort();

struct SsdpPeerOptions {
  // Answers only a search whose header lines end with the empty line, as the common SSDP
  // stacks do; a lenient peer answers anything that starts with M-SEARCH.
  bool strict = false;
  // The one adapter (its IPv4 address) the peer hears the group on, as a device on that
  // network would; empty: every adapter.
  std::string interfaceAddress;
  // The address its answers and announcements come from, as a device's come from its own
  // address; empty: `interfaceAddress`, or loopback's 127.0.0.1 without one.
  std::string sourceAddress;
  // Header lines (each ending in CR LF) its answers and announcements carry before LOCATION.
  std::string headersBeforeLocation;
};

class SsdpPeer {
 public:
  SsdpPeer(int groupPort, std::string location, std::string usn, SsdpPeerOptions options = {});
  ~SsdpPeer();
  SsdpPeer(const SsdpPeer&) = delete;
  SsdpPeer& operator=(const SsdpPeer&) = delete;

  // ssdp:alive with this peer's LOCATION and USN, to the group.
  void Notify();
  // Any bytes, to 127.0.0.1:`port`, or to the group when `port` is 0, from the peer's source
  // address.
  void SendRaw(const std::string& bytes, int port = 0);
  // The M-SEARCH datagrams heard so far, as received.
  std::vector<std::string> SearchesHeard() const;
  // The sender address of each search heard, in the same order.
  std::vector<std::string> SearchSenders() const;
  // The NOTIFY announcements of other devices heard so far, and when the last one came.
  int NotifiesHeard() const;
  std::chrono::steady_clock::time_point LastNotifyAt() const;
  void SetAnswering(bool answering) { answering_ = answering; }
  // False when the source address could not be taken (Wine binds no loopback address but
  // 127.0.0.1): then it speaks from whatever address the system picks.
  bool SpeaksFromItsSource() const { return sourceBound_; }

 private:
  void Loop();
  int port_;
  std::string location_, usn_;
  SsdpPeerOptions options_;
  SocketHandle fd_ = kNoSocket;      // hears the group
  SocketHandle sendFd_ = kNoSocket;  // speaks, from the source address
  bool sourceBound_ = false;
  std::unique_ptr<WakeSignal> wake_;
  std::atomic<bool> answering_{true};
  mutable std::mutex mutex_;
  std::vector<std::string> searches_, senders_;
  int notifies_ = 0;
  std::chrono::steady_clock::time_point lastNotify_;
  std::thread thread_;
};

// An SSDP answer or announcement text with the given header lines; `headersBeforeLocation`
// (lines ending in CR LF) come before LOCATION.
std::string SsdpAnswer(const std::string& location, const std::string& usn,
                       const std::string& headersBeforeLocation = "");

}  // namespace mm::test
