#pragma once
// A small IPv4 UDP socket for SSDP: bind, join one multicast group, send a datagram, wait for
// the next one. The program's discovery listens through one of these on port 1900 and sends
// its searches through a second one on a port the system picks.
//
// The wait is a readiness wait on the socket together with a wake-up channel that lives as
// long as the object, so that shutdown can end a receive thread that waits without a limit:
// after Wake() every Receive returns false at once.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/text.h"

namespace mm {

// Where Open reports its failures ("加入组播失败：" and the system's error text, ...). Empty by
// default; a report made while it is empty goes nowhere.
using SocketErrorHook = std::function<void(const std::string& report)>;
void SetSocketErrorHook(SocketErrorHook hook);

// One datagram read by Receive.
struct ReceivedDatagram {
  bool gotDatagram = false;    // false when the wait ran out of time
  Bytes data;
  int length = 0;              // what the read returned; above the buffer size when cut off
  std::string senderAddress;   // dotted IPv4
  std::uint16_t senderPort = 0;
};

class MulticastSocket {
 public:
  static constexpr int kDefaultBufferSize = 10240;
  static constexpr int kDefaultTimeoutMs = 1000;

  MulticastSocket();
  virtual ~MulticastSocket();
  MulticastSocket(const MulticastSocket&) = delete;
  MulticastSocket& operator=(const MulticastSocket&) = delete;

  // Closes any open socket, creates a new one and sets it up: broadcast when asked, the bind
  // (empty address: 0.0.0.0; port below 1: one the system picks), then multicast loopback and
  // the group joined when asked. `shareAddress` lets other programs bind the same port, as
  // SSDP listeners on one computer must (UPnP Device Architecture 1.1, section 1.3.2). The
  // group is joined on each adapter of `joinInterfaces` (IPv4 addresses), or on the one the
  // routing table picks when the list is empty; the join step succeeds when one join did. True
  // only when every step succeeded. A socket that failed in the bind is closed; one whose joins
  // failed stays open and bound (no adapter may be up yet: JoinGroup can join one later).
  bool Open(const std::string& bindAddress, int port, bool enableBroadcast, bool joinMulticast,
            const std::string& groupAddress, bool shareAddress = false,
            const std::vector<std::string>& joinInterfaces = {});
  // Joins `groupAddress` on one more adapter (its IPv4 address) of an open socket. True when the
  // socket is now a member there, also when it already was.
  bool JoinGroup(const std::string& groupAddress, const std::string& interfaceAddress);
  // The adapter (its IPv4 address) that multicast datagrams leave from; empty: the one the
  // routing table picks.
  bool SetSendInterface(const std::string& interfaceAddress);
  void Close();
  bool IsOpen() const { return fd_ > 0; }
  // The port the socket is bound to; 0 when closed or unbound.
  int LocalPort() const;

  // One datagram with the whole of `data`; true when all of it was sent.
  bool SendTo(const Bytes& data, const std::string& address, int port);

  // Waits for one datagram. `bufferSize` below 1 means 10240; `timeoutMs` 0 means 1000 and -1
  // no limit. True when a datagram was read and also when the time ran out (then gotDatagram
  // is false); false when no socket is open, after Wake(), on an empty datagram, on one larger
  // than the buffer, and on every failure (a failure of the read leaves `length` at -1). `out`
  // is left alone when no socket is open. Virtual, so that tests can make it fail.
  virtual bool Receive(ReceivedDatagram& out, int bufferSize = kDefaultBufferSize, int timeoutMs = 0);

  // Ends every wait in Receive, now and later, until Rearm(). Safe from any thread.
  void Wake();
  void Rearm();

 private:
  // Socket handles as signed integers (a Winsock SOCKET fits): 0 or less is none.
  std::intptr_t fd_ = 0;
  std::intptr_t wakeRead_ = -1, wakeWrite_ = -1;
};

}  // namespace mm
