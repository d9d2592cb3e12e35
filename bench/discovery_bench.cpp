// From a renderer's answer to its entry in the device box: discovery sends its search, a local
// device answers with its LOCATION, the description comes from a local server, and the entry
// appears in the in-memory form's device box. Run from the release build inside the private
// namespace (scripts/bench.sh): build/release/bench/discovery_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "cast/description_pool.h"
#include "cast/discovery.h"
#include "cast/multicast_socket.h"
#include "support/fake_renderer.h"
#include "support/memory_form.h"
#include "support/owned_registry.h"
#include "support/ssdp_peer.h"
#include "http/abort_signal.h"
#include "support/recording_server.h"

namespace mm {
namespace {

void BM_AnswerToBoxEntry(benchmark::State& state) {
  const int port = test::SsdpTestPort();
  test::FakeRenderer tv({.friendlyName = "TV",
                         .services = {{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"}}});
  test::SsdpPeer peer(port, tv.Location(), "uuid:bench::upnp:rootdevice");
  test::MemoryForm form;
  test::OwnedRegistry owned;
  const DeviceRegistry registry = owned.View();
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

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A flood of made-up devices, each with a description of its own of 32 services: the time to
// fill the registry to its limit, and what the process holds afterwards (rss_growth_kib).
void BM_FloodOfNewDevices(benchmark::State& state) {
  std::vector<test::FakeService> services(32, {"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"});
  test::RecordingServer server;
  server.Serve("/d.xml", test::CannedResponse{.body = test::DescriptionXml({.services = services})});
  long growth = 0;
  for (auto _ : state) {
    test::OwnedRegistry registry;
    AbortSignal abort;
    std::mutex order;
    const long before = ResidentKiB();
    {
      DescriptionPool pool({.registry = registry.View(), .abort = &abort, .addOrder = &order});
      for (int i = 0; i < 1000; ++i) {
        const std::string message = test::SsdpAnswer(server.Url("/d.xml?n=" + std::to_string(i)),
                                                     "uuid:flood-" + std::to_string(i) + "::x");
        while (!pool.Submit(message, "127.0.0.1") && registry.Count() < kMaxRegistryDevices) {
        }
      }
      pool.Stop();
    }
    growth = ResidentKiB() - before;
    if (registry.Count() != kMaxRegistryDevices) state.SkipWithError("the registry did not fill");
  }
  state.counters["rss_growth_kib"] = static_cast<double>(growth);
}
BENCHMARK(BM_FloodOfNewDevices)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace mm

BENCHMARK_MAIN();
