#pragma once
// SSDP discovery (UPnP Device Architecture 1.1, section 1.3): the program listens on the SSDP
// port for announcements, sends M-SEARCH for root devices, reads every answer on a receive
// thread and hands it to HandleAnnouncement, which fills the device registry.
//
// Two sockets take part. The listening socket shares port 1900 with every other SSDP program
// on the computer (media servers, other control points) and hears their NOTIFY announcements.
// Answers to a search go unicast to the port the search came from, and a unicast datagram to a
// shared port reaches only one of the sockets bound to it, so the search leaves from a second
// socket on a port the system picks, which reads its own answers. The search is sent three
// times, about half a second apart, since datagrams get lost; a device that answers each time
// is still recorded once.
//
// The group is joined, and each search sent, on every adapter of the computer (see
// network_interfaces.h), since the one the routing table picks is often not the one the TV is
// on. The descriptions that answers point to are fetched on a small pool of threads
// (description_pool.h), never on a receive thread. Datagrams from a sender on none of the
// computer's networks are dropped unread (local_networks.h).
//
// Discovery must not go deaf: a receive thread ends only at Stop. Any other failure of a
// receive (an adapter going away, an error the network reported) is tried again after a short
// pause, and Refresh opens again a socket that could not be opened and starts its thread.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cast/description_pool.h"
#include "cast/device_registry.h"
#include "cast/local_networks.h"
#include "http/abort_signal.h"

namespace mm {

class MainForm;
class MulticastSocket;

// The search: 173 bytes. An M-SEARCH is an HTTP request over UDP, so its header lines end with
// an empty line; the common SSDP stacks drop a search without it unanswered.
inline constexpr std::string_view MSearchText =
    "M-SEARCH * HTTP/1.1\r\nMX: 5\r\nST: upnp:rootdevice\r\nMAN: \"ssdp:discover\"\r\n"
    "User-Agent: UPnP/1.0 DLNADOC/1.50 Platinum/1.0.5.13\r\nConnection: close\r\n"
    "Host: 239.255.255.250:1900\r\n\r\n";

struct DiscoveryOptions {
  std::string groupAddress = "239.255.255.250";
  int port = 1900;
  int searchesPerRound = 3;  // the first now, the others repeatIntervalMs apart
  int repeatIntervalMs = 500;
  long descriptionTimeoutMs = 5000;
  int receiveRetryPauseMs = 100;  // after a receive that failed
  std::size_t maxDescriptionBytes = std::size_t{1} << 20;
  DescriptionPoolOptions pool;
};

class Discovery {
 public:
  // `listenSocket` and `searchSocket` are program-wide objects that outlive this one.
  Discovery(MainForm& form, DeviceRegistry registry, MulticastSocket& listenSocket,
            MulticastSocket& searchSocket, DiscoveryOptions options = {});
  // Stops.
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // Empties the registry, opens the sockets, starts the receive threads and sends the first
  // search. False when no socket could be opened: then nothing is started or sent, and nothing
  // is shown. A first search that could be sent on no adapter shows "发送失败".
  bool StartDiscovery(DeviceAddedCallback onDeviceAdded);

  // The Refresh button: empties the device box and the registry, opens again a socket that
  // could not be opened and starts its receive thread, joins the group on adapters that came
  // up since, then searches again. Never waits for a description fetch.
  void RefreshDevices();

  // Wakes every receive wait, aborts description fetches, stops the repeated searches, joins
  // every thread and closes the sockets. Afterwards nothing touches the registry, the form or
  // the sockets; later calls do nothing.
  void Stop();

 private:
  // A socket and the thread that reads it.
  struct Receiver {
    MulticastSocket* socket = nullptr;
    std::thread thread;
    std::atomic<bool> ended{false};
  };

  bool OpenSocket(const Receiver& receiver);
  void StartReceiving(Receiver& receiver);
  void DiscoveryReceiveLoop(Receiver& receiver);
  bool PauseUnlessStopping(int ms);
  void RepeatLoop();
  bool SendSearch();
  void ScheduleRepeats();
  void JoinNewInterfaces();

  MainForm& form_;
  DeviceRegistry registry_;
  MulticastSocket& listenSocket_;
  MulticastSocket& searchSocket_;
  DiscoveryOptions options_;
  DeviceAddedCallback onDeviceAdded_;
  AbortSignal stopping_;
  bool started_ = false;
  bool stopped_ = false;
  std::mutex addOrder_;
  std::array<Receiver, 2> receivers_;  // the listening socket's, the search socket's
  std::thread repeatThread_;
  LocalNetworks networks_;
  std::unique_ptr<DescriptionPool> pool_;
  std::mutex sendMutex_;  // one search at a time: each sets the socket's outgoing adapter

  // The repeated searches of the current round.
  std::mutex repeatMutex_;
  std::condition_variable repeatWake_;
  int repeatsLeft_ = 0;
  std::chrono::steady_clock::time_point nextRepeat_;
  bool repeatStop_ = false;

  // Wakes a receive thread's pause at Stop.
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
};

// Adds the device box entry of registry record `index`: the record's name, item value `index`;
// the first record's entry is selected at once. The entry is added on the window thread (posted,
// so the caller never waits for it), and only if no Refresh came in between: a record that is
// gone, or that belongs to a list cleared since, or that already has an entry adds nothing.
void AddDeviceToBox(MainForm& form, const DeviceRegistry& registry, int index);

}  // namespace mm
