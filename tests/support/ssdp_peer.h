#pragma once
// A device's side of SSDP for tests: it listens on the group port (shared, as real stacks do),
// answers every M-SEARCH unicast to the searcher with the LOCATION and USN it was given, and
// can announce itself with NOTIFY or send any datagram. Raw sockets, so the program's own
// socket code is not its own witness.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mm::test {

// A port in the high range for one test's SSDP traffic, so that tests running side by side
// in the same namespace do not hear each other's searches.
int SsdpTestPort();

class SsdpPeer {
 public:
  SsdpPeer(int groupPort, std::string location, std::string usn);
  ~SsdpPeer();
  SsdpPeer(const SsdpPeer&) = delete;
  SsdpPeer& operator=(const SsdpPeer&) = delete;

  // ssdp:alive with this peer's LOCATION and USN, to the group.
  void Notify();
  // Any bytes, to 127.0.0.1:`port`, or to the group when `port` is 0.
  void SendRaw(const std::string& bytes, int port = 0);
  // The M-SEARCH datagrams heard so far, as received.
  std::vector<std::string> SearchesHeard() const;
  void SetAnswering(bool answering) { answering_ = answering; }

 private:
  void Loop();
  int port_;
  std::string location_, usn_;
  int fd_ = -1, wakeRead_ = -1, wakeWrite_ = -1;
  std::atomic<bool> answering_{true};
  mutable std::mutex mutex_;
  std::vector<std::string> searches_;
  std::thread thread_;
};

// An SSDP answer or announcement text with the given header lines.
std::string SsdpAnswer(const std::string& location, const std::string& usn);

}  // namespace mm::test
