// The relay on loopback: how fast it passes a stream on (against the origin read directly, in
// the same run), what a stream costs in memory and CPU, and how soon the TV has its first
// byte after Start. Run from the release build inside the private namespace (scripts/bench.sh):
// build/release/bench/relay_bench.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hls/aes_decryptor.h"
#include "http/curl_transfer.h"
#include "relay/hls_fixtures.h"
#include "relay/relay_session.h"
#include "relay/tv_stand_in.h"
#include "support/recording_server.h"
#include "support/temporary_directory.h"

extern char** environ;

namespace mm::relay {
namespace {

constexpr int kSegments = 16;
constexpr int kSegmentPackets = 2 * 1024 * 1024 / 188;  // 2 MiB segments

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// AES-128-CBC with PKCS#7, IV = sequence, as packagers write it.
std::string Encrypt(const std::string& plain, const std::string& key, std::int64_t sequence) {
  const hls::AesIv iv = hls::IvFromSequence(sequence);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  std::string cipher(plain.size() + 16, '\0');
  int written = 0, last = 0;
  EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv.data());
  EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(cipher.data()), &written,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(cipher.data()) + written, &last);
  EVP_CIPHER_CTX_free(context);
  cipher.resize(static_cast<std::size_t>(written + last));
  return cipher;
}

// An origin with one VOD playlist of kSegments synthetic segments under /p (encrypted when
// asked) and the same bytes as one file, /p/whole.ts, for the direct baseline.
struct BenchOrigin {
  explicit BenchOrigin(bool encrypted, int packets = kSegmentPackets) {
    std::vector<std::string> names;
    std::string whole;
    const std::string key(16, 'k');
    for (int i = 0; i < kSegments; ++i) {
      std::string segment = test::SyntheticSegment(packets, i);
      whole += segment;
      names.push_back(std::to_string(i) + ".ts");
      origin.Put("/p/" + names.back(), encrypted ? Encrypt(segment, key, i) : segment);
    }
    bytes = whole.size();
    origin.Put("/p/whole.ts", std::move(whole));
    origin.Put("/p/k.bin", key);
    origin.Put("/p/index.m3u8", test::MediaPlaylistText(names, std::vector<double>(kSegments, 10.0),
                                                        encrypted ? "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n" : "", true));
  }
  test::Origin origin;
  std::size_t bytes = 0;
};

// GETs `url` to its end as fast as it comes; the bytes received.
std::size_t Drain(const std::string& url) {
  TransferRequest request;
  request.url = url;
  std::size_t received = 0;
  request.onBody = [&](std::string_view piece) {
    received += piece.size();
    return true;
  };
  RunTransfer(request);
  return received;
}

// Starts the relay of `url` for a TV on loopback; a benchmark that cannot have it is skipped.
bool StartRelay(benchmark::State& state, RelaySession& session, const std::string& url) {
  RelayRequest request;
  request.originUrl = url;
  request.rendererAddress = "127.0.0.1";
  request.localAddress = "127.0.0.1";
  request.localNetworkAllowed = true;  // the bench's origin is on loopback
  if (session.Start(request) == RelayFailure::None) return true;
  state.SkipWithError("the relay did not start (run inside scripts/netns-run)");
  return false;
}

// The TV stand-in as these benchmarks use it: straight to the GET, no HEAD first.
test::TvOptions ReaderWithoutHead() {
  test::TvOptions options;
  options.skipHead = true;
  return options;
}

void BM_OriginDirect(benchmark::State& state) {
  BenchOrigin origin(false);
  for (auto _ : state) {
    if (Drain(origin.origin.Url("/p/whole.ts")) != origin.bytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * origin.bytes));
}
BENCHMARK(BM_OriginDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void RelayedStream(benchmark::State& state, bool encrypted) {
  BenchOrigin origin(encrypted);
  RelaySession session;
  if (!StartRelay(state, session, origin.origin.Url("/p/index.m3u8"))) return;
  for (auto _ : state) {
    if (Drain(session.Offer().url) != origin.bytes) state.SkipWithError("short stream");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * origin.bytes));
}
void BM_RelayedTransportStream(benchmark::State& state) { RelayedStream(state, false); }
void BM_RelayedAes128Stream(benchmark::State& state) { RelayedStream(state, true); }
BENCHMARK(BM_RelayedTransportStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RelayedAes128Stream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A web server in a process of its own (Python's), so that what the origin holds does not
// count as the relay's memory.
class SeparateOrigin {
 public:
  explicit SeparateOrigin(int segmentMiB) {
    for (int i = 0; i < kSegments; ++i) dir_.WriteFile(std::to_string(i) + ".ts", test::SyntheticSegment(segmentMiB * 1024 * 1024 / 188, i));
    std::vector<std::string> names;
    for (int i = 0; i < kSegments; ++i) names.push_back(std::to_string(i) + ".ts");
    dir_.WriteFile("index.m3u8", test::MediaPlaylistText(names, std::vector<double>(kSegments, 10.0), "", true));
    port_ = test::UnusedLoopbackPort();
    std::string port = std::to_string(port_), folder = dir_.Path().string();
    const char* argv[] = {"python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1", "--directory", folder.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ok_ = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; ok_ && i < 100 && Drain(Url()) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~SeparateOrigin() {
    if (ok_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/index.m3u8"; }

 private:
  test::TemporaryDirectory dir_;
  int port_ = 0;
  pid_t pid_ = 0;
  bool ok_ = false;
};

// Four TVs that paused after their first bytes: what the process holds for each stream once
// the relay has filled what it may (mib_per_stream), for segments of 2 and of 32 MiB.
void BM_MemoryPerPausedStream(benchmark::State& state) {
  SeparateOrigin origin(static_cast<int>(state.range(0)));
  const int streams = 4;
  double perStream = 0;
  for (auto _ : state) {
    RelaySession session;
    if (!StartRelay(state, session, origin.Url())) return;
    std::mutex mutex;
    std::condition_variable resume;
    bool paused = true;
    const long before = ResidentKiB();
    std::vector<std::thread> tvs;
    for (int i = 0; i < streams; ++i) {
      tvs.emplace_back([&] {
        test::TvOptions options = ReaderWithoutHead();
        options.transportStream = false;
        options.onPiece = [&](std::size_t) {
          std::unique_lock lock(mutex);
          resume.wait(lock, [&] { return !paused; });
          return false;
        };
        test::WatchOnTv(session.Offer().url, options);
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // every stream fills what it may
    perStream = static_cast<double>(ResidentKiB() - before) / 1024.0 / streams;
    {
      std::lock_guard lock(mutex);
      paused = false;
    }
    resume.notify_all();
    for (std::thread& tv : tvs) tv.join();
    session.Stop();
  }
  state.counters["mib_per_stream"] = perStream;
}
BENCHMARK(BM_MemoryPerPausedStream)->Arg(2)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A stream read at 1 MB/s (8 Mbit/s) for five seconds: CPU seconds per wall second of the
// whole process, the local origin and the TV stand-in included, so an upper bound.
void BM_CpuAt8Mbits(benchmark::State& state) {
  BenchOrigin origin(true, 1024 * 1024 / 188);
  double share = 0;
  for (auto _ : state) {
    RelaySession session;
    if (!StartRelay(state, session, origin.origin.Url("/p/index.m3u8"))) return;
    test::TvOptions options = ReaderWithoutHead();
    options.bytesPerSecond = 1e6;
    options.stopAfter = 5'000'000;
    const double cpuBefore = ProcessCpuSeconds();
    auto wallBefore = std::chrono::steady_clock::now();
    test::WatchOnTv(session.Offer().url, options);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    share = (ProcessCpuSeconds() - cpuBefore) / wall;
  }
  state.counters["core_share_percent"] = share * 100;
}
BENCHMARK(BM_CpuAt8Mbits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// From Start (the playlist read) to the TV's first byte, against the origin's own time for the
// playlist and the first segment read directly.
void BM_TimeToFirstByte(benchmark::State& state) {
  BenchOrigin origin(false);
  double relayMs = 0, originMs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Drain(origin.origin.Url("/p/index.m3u8"));
    Drain(origin.origin.Url("/p/0.ts"));
    originMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    start = std::chrono::steady_clock::now();
    RelaySession session;
    if (!StartRelay(state, session, origin.origin.Url("/p/index.m3u8"))) return;
    test::TvOptions options = ReaderWithoutHead();
    options.stopAfter = 1;
    test::WatchOnTv(session.Offer().url, options);
    relayMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["relay_first_byte_ms"] = relayMs / static_cast<double>(state.iterations());
  state.counters["origin_first_segment_ms"] = originMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TimeToFirstByte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace mm::relay

BENCHMARK_MAIN();
