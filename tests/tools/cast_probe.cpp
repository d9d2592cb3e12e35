// Finds renderers and casts to the first, as the program does, for a run against a real
// renderer from either build (the Windows one under Wine): discovery on the real SSDP port,
// the first device listed within the time given, SetAVTransportURI and Play with the address,
// then what the renderer says it plays (GetMediaInfo's CurrentURI). Prints the device's name
// (as UTF-8), the cast's outcome and that address, one a line.
//
//   cast_probe ADDRESS [SECONDS]
//
// Exit 0 when the renderer reports ADDRESS, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cast/av_transport.h"
#include "cast/discovery.h"
#include "cast/multicast_socket.h"
#include "peers/media_info.h"
#include "support/memory_form.h"
#include "support/owned_registry.h"
#include "util/encoding.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cast_probe ADDRESS [SECONDS]\n");
    return 2;
  }
  const std::string address = argv[1];
  const double seconds = argc > 2 ? std::stod(argv[2]) : 6.0;
  mm::test::MemoryForm form;
  mm::test::OwnedRegistry owned;
  const mm::DeviceRegistry registry = owned.View();
  mm::MulticastSocket listen, search;
  mm::Discovery discovery(form, registry, listen, search);
  const auto start = std::chrono::steady_clock::now();
  if (!discovery.StartDiscovery([&](int index) { mm::AddDeviceToBox(form, registry, index); })) {
    std::printf("discovery did not start\n");
    return 1;
  }
  while (form.组合框2().ItemCount() == 0) {
    form.RunPostedTasks();
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) {
      std::printf("no renderer within %.1f s\n", seconds);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double found = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("listed after %.2f s: %s\n", found, mm::AnsiToUtf8(form.组合框2().ItemText(0)).c_str());

  const mm::CastOutcome outcome = mm::CastToDevice(address, 1, registry, mm::Gbk("片名"));
  std::printf("cast: %s\n", mm::AnsiToUtf8(mm::CastMessage(mm::Gbk("片名"), outcome)).c_str());

  mm::KeyValueTable record;
  registry.CopyRecord(1, record);
  const std::string plays = mm::test::PlayingAddress(record);
  std::printf("renderer plays: %s\n", plays.c_str());
  discovery.Stop();
  return outcome.ok && plays == address ? 0 : 1;
}
