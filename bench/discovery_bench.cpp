// From a renderer's answer to its entry in the device box: discovery sends its search, a local
// device answers with its LOCATION, the description comes from a local server, and the entry
// appears in the in-memory form's device box. Run from the release build inside the private
// namespace (scripts/bench.sh): build/release/bench/discovery_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "cast/discovery.h"
#include "cast/multicast_socket.h"
#include "support/fake_renderer.h"
#include "support/memory_form.h"
#include "support/ssdp_peer.h"

namespace mm {
namespace {

void BM_AnswerToBoxEntry(benchmark::State& state) {
  const int port = test::SsdpTestPort();
  test::FakeRenderer tv({.friendlyName = "TV",
                         .services = {{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"}}});
  test::SsdpPeer peer(port, tv.Location(), "uuid:bench::upnp:rootdevice");
  test::MemoryForm form;
  SharedLock lock;
  ValueList devices;
  std::uint64_t generation = 0;
  const DeviceRegistry registry{lock, devices, generation};
  MulticastSocket listen, search;
  // One search a round, so that each round measures one answer.
  Discovery discovery(form, registry, listen, search, {.port = port, .searchesPerRound = 1});
  if (!discovery.StartDiscovery([&](int index) { AddDeviceToBox(form, registry, index); })) {
    state.SkipWithError("discovery did not start (run inside scripts/netns-run)");
    return;
  }
  // This thread is the window thread: the entry is added when it runs what was posted to it.
  auto boxFilled = [&] {
    form.RunPostedTasks();
    return form.组合框2().ItemCount() > 0;
  };
  while (!boxFilled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    discovery.RefreshDevices();  // empties the box and searches again
    while (!boxFilled()) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_AnswerToBoxEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace mm

BENCHMARK_MAIN();
