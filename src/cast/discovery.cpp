#include "cast/discovery.h"

#include <utility>

#include "cast/device_description.h"
#include "cast/multicast_socket.h"
#include "cast/network_interfaces.h"
#include "form/main_form.h"
#include "util/encoding.h"
#include "util/json_document.h"

namespace mm {

Discovery::Discovery(MainForm& form, DeviceRegistry registry, MulticastSocket& listenSocket,
                     MulticastSocket& searchSocket, DiscoveryOptions options)
    : form_(form),
      registry_(registry),
      listenSocket_(listenSocket),
      searchSocket_(searchSocket),
      options_(std::move(options)) {
  receivers_[0].socket = &listenSocket_;
  receivers_[1].socket = &searchSocket_;
}

Discovery::~Discovery() { Stop(); }

bool Discovery::OpenSocket(const Receiver& receiver) {
  if (receiver.socket == &listenSocket_) {
    std::vector<std::string> adapters;
    for (const NetworkInterface& adapter : MulticastInterfaces()) adapters.push_back(adapter.address);
    // Bound even when no join succeeds (no adapter up yet): Refresh joins the adapters later.
    listenSocket_.Open("", options_.port, false, true, options_.groupAddress, true, adapters);
  } else {
    searchSocket_.Open("", 0, false, false, "");
  }
  return receiver.socket->IsOpen();
}

void Discovery::StartReceiving(Receiver& receiver) {
  receiver.socket->Rearm();
  receiver.ended = false;
  receiver.thread = std::thread([this, &receiver] { DiscoveryReceiveLoop(receiver); });
}

bool Discovery::StartDiscovery(DeviceAddedCallback onDeviceAdded) {
  if (started_ || stopping_.IsAborted()) return false;
  registry_.Clear();  // no receive thread exists yet
  onDeviceAdded_ = std::move(onDeviceAdded);
  networks_.Reload();

  bool anyOpen = false;
  for (const Receiver& receiver : receivers_) anyOpen = OpenSocket(receiver) || anyOpen;
  if (!anyOpen) return false;
  pool_ = std::make_unique<DescriptionPool>(
      AnnouncementContext{.registry = registry_,
                          .onDeviceAdded = &onDeviceAdded_,
                          .abort = &stopping_,
                          .addOrder = &addOrder_,
                          .fetchTimeoutMs = options_.descriptionTimeoutMs,
                          .maxDescriptionBytes = options_.maxDescriptionBytes},
      options_.pool);
  started_ = true;
  for (Receiver& receiver : receivers_) {
    if (receiver.socket->IsOpen()) StartReceiving(receiver);
  }
  repeatThread_ = std::thread([this] { RepeatLoop(); });

  if (!SendSearch()) {
    form_.ShowMessage(Gbk("发送失败"));
  } else {
    ScheduleRepeats();
  }
  return true;
}

void Discovery::RefreshDevices() {
  form_.组合框2().ClearItems();
  registry_.Clear();
  if (stopped_ || !started_) {
    SendSearch();  // discovery never started: the search still goes out, as ever
    return;
  }
  networks_.Reload();
  // A socket whose thread reads it is left alone; one that could not be opened (or whose
  // thread ended) is opened again and read.
  for (Receiver& receiver : receivers_) {
    if (receiver.thread.joinable() && !receiver.ended) continue;
    if (receiver.thread.joinable()) receiver.thread.join();
    if (receiver.socket->IsOpen() || OpenSocket(receiver)) StartReceiving(receiver);
  }
  JoinNewInterfaces();
  if (SendSearch()) ScheduleRepeats();
}

void Discovery::JoinNewInterfaces() {
  // A membership the socket has already is kept as it is; an adapter that came up (or came
  // back) since the last look is joined now.
  if (!listenSocket_.IsOpen()) return;
  for (const NetworkInterface& adapter : MulticastInterfaces()) listenSocket_.JoinGroup(options_.groupAddress, adapter.address);
}

void Discovery::Stop() {
  // Once stopped, the sockets may already be gone with the program-wide objects.
  if (stopped_) return;
  stopped_ = true;
  stopping_.Abort();
  listenSocket_.Wake();
  searchSocket_.Wake();
  {
    std::lock_guard lock(repeatMutex_);
    repeatStop_ = true;
  }
  repeatWake_.notify_all();
  {
    std::lock_guard lock(pauseMutex_);  // a receive thread between its check and its wait
  }
  pauseWake_.notify_all();
  for (Receiver& receiver : receivers_) {
    if (receiver.thread.joinable()) receiver.thread.join();
  }
  if (repeatThread_.joinable()) repeatThread_.join();
  if (pool_) pool_->Stop();
  listenSocket_.Close();
  searchSocket_.Close();
}

bool Discovery::SendSearch() {
  // From the search socket, whose port the answers come back to; from the listening socket
  // only when the search socket could not be opened.
  MulticastSocket& socket = searchSocket_.IsOpen() ? searchSocket_ : listenSocket_;
  const std::string search(MSearchText);
  std::lock_guard lock(sendMutex_);
  const std::vector<NetworkInterface> adapters = MulticastInterfaces();
  if (adapters.empty()) {
    socket.SetSendInterface("");
    return socket.SendTo(search, options_.groupAddress, options_.port);
  }
  // Out of each adapter once; one that refuses (it went down a moment ago) does not keep the
  // search from the others.
  bool sent = false;
  for (const NetworkInterface& adapter : adapters) {
    if (socket.SetSendInterface(adapter.address) && socket.SendTo(search, options_.groupAddress, options_.port)) {
      sent = true;
    }
  }
  return sent;
}

void Discovery::ScheduleRepeats() {
  {
    std::lock_guard lock(repeatMutex_);
    repeatsLeft_ = options_.searchesPerRound - 1;
    nextRepeat_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.repeatIntervalMs);
  }
  repeatWake_.notify_all();
}

void Discovery::RepeatLoop() {
  std::unique_lock lock(repeatMutex_);
  for (;;) {
    if (repeatStop_) return;
    if (repeatsLeft_ <= 0) {
      repeatWake_.wait(lock);
      continue;
    }
    if (repeatWake_.wait_until(lock, nextRepeat_) == std::cv_status::no_timeout) continue;
    if (repeatStop_ || repeatsLeft_ <= 0 || std::chrono::steady_clock::now() < nextRepeat_) continue;
    --repeatsLeft_;
    nextRepeat_ += std::chrono::milliseconds(options_.repeatIntervalMs);
    lock.unlock();
    SendSearch();  // a repeat that fails is no news: the first one was sent
    lock.lock();
  }
}

bool Discovery::PauseUnlessStopping(int ms) {
  std::unique_lock lock(pauseMutex_);
  return !pauseWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.IsAborted(); });
}

void Discovery::DiscoveryReceiveLoop(Receiver& receiver) {
  MulticastSocket& socket = *receiver.socket;
  for (;;) {
    ReceivedDatagram datagram;
    const bool received = socket.Receive(datagram, MulticastSocket::kDefaultBufferSize, -1);
    if (stopping_.IsAborted()) break;
    if (!received) {
      // An empty datagram or one too large for the buffer is a bad datagram, not a broken
      // socket: anybody on the network can send one, and it must not end discovery.
      const bool badDatagram = datagram.length == 0 || datagram.length > MulticastSocket::kDefaultBufferSize;
      if (badDatagram) continue;
      if (!socket.IsOpen()) break;  // nothing to wait on: Refresh opens it again
      // Anything else may pass (an adapter going away, an error the network reported): try
      // again after a pause, so that a failure that lasts costs no processor time.
      if (!PauseUnlessStopping(options_.receiveRetryPauseMs)) break;
      continue;
    }
    if (!datagram.gotDatagram) continue;
    if (!networks_.Holds(datagram.senderAddress)) continue;
    const std::string& bytes = datagram.data;
    pool_->Submit(std::string_view(bytes.data(), std::min(bytes.find('\0'), bytes.size())), datagram.senderAddress);
  }
  receiver.ended = true;
}

void AddDeviceToBox(MainForm& form, const DeviceRegistry& registry, int index) {
  KeyValueTable record;
  std::uint64_t generation = 0;
  if (!registry.CopyRecord(index, record, &generation)) return;
  JsonDocument document;
  if (!document.Parse(record.ToJson())) return;
  // The check and the entry on the window thread, where Refresh runs: a Refresh either comes
  // before (and the generation tells) or after (and empties the box with the entry in it).
  form.PostToWindowThread([&form, registry, index, generation, name = document.GetText("name")] {
    if (registry.Generation() != generation) return;
    ComboBox& box = form.组合框2();
    for (int i = 0; i < box.ItemCount(); ++i) {
      if (box.ItemValue(i) == index) return;
    }
    box.AddItem(name, index);
    if (index == 1) box.SetCurrentIndex(0);
  });
}

}  // namespace mm
