// Reading one source: a 1 MiB answer parsed and 20 rows made, in both of the shapes the sites
// send; once through a whole search against a local server, once the answer alone. And how
// quickly an abort ends a search's requests, and what silent sources cost a search. Run from the
// release build: build/release/bench/search_bench. With MUMIAN_BENCH_ANSWERS set to a directory
// it first writes the two answers there (answer.json, answer.xml), so that scripts/bench-answers.sh
// can time other readers on the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "http/abort_signal.h"
#include "search/search_worker.h"
#include "search/source_answer.h"
#include "support/memory_form.h"
#include "support/recording_server.h"
#include "support/wait_for.h"
#include "util/encoding.h"
#include "util/program_directory.h"
#include "util/xml_tree.h"

namespace mm {
namespace {

// About 1 MiB: 20 items with long synopses and play texts, the way large catalogue pages look.
std::string BigJson() {
  std::string list;
  const std::string synopsis = std::string(28000, 'x') + "中文简介";
  std::string play;
  for (int e = 1; e <= 600; ++e) play += "第" + std::to_string(e) + "集$http://v.example/" + std::to_string(e) + ".m3u8#";
  for (int i = 1; i <= 20; ++i) {
    if (i > 1) list += ",";
    list += "{\"vod_id\":" + std::to_string(i) + ",\"vod_name\":\"名字\",\"vod_content\":\"" + synopsis +
            "\",\"vod_play_url\":\"" + play + "\",\"type_name\":\"剧\",\"type_year\":\"2020\"}";
  }
  return "{\"code\":1,\"page\":1,\"pagecount\":1,\"total\":20,\"list\":[" + list + "]}";
}

std::string BigXml() {
  std::string videos;
  const std::string synopsis = std::string(7500, 'y') + "中文简介";
  std::string play;
  for (int e = 1; e <= 600; ++e) play += "第" + std::to_string(e) + "集$http://v.example/" + std::to_string(e) + ".m3u8#";
  for (int i = 1; i <= 20; ++i) {
    videos += "<video><last>x</last><id>" + std::to_string(i) +
              "</id><tid>1</tid><name><![CDATA[片名]]></name><type>剧情</type><pic>p</pic><lang>l</lang>"
              "<area>a</area><year>2019</year><state>0</state><note><![CDATA[n]]></note><actor><![CDATA[a]]>"
              "</actor><director><![CDATA[d]]></director><dl><dd flag=\"w\"><![CDATA[" + play +
              "]]></dd><dd flag=\"m\"><![CDATA[" + play + "]]></dd></dl><des><![CDATA[" + synopsis +
              "]]></des></video>";
  }
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"5.1\"><list page=\"1\" pagecount=\"1\" "
         "pagesize=\"20\" recordcount=\"20\">" + videos + "</list></rss>";
}

void ReadOneSource(benchmark::State& state, const std::string& answer) {
  test::RecordingServer server;
  server.Serve("/api", test::CannedResponse{.body = answer});
  auto dir = std::filesystem::temp_directory_path() / "mumian-search-bench";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "源站配置.ini", std::ios::binary)
      << Gbk("[源站配置]\r\n数量=1\r\n[源站]\r\n1=" + server.Url("/api?wd=") + "|s\r\n");
  OverrideProgramDirectory(dir);
  test::MemoryForm form;
  XmlTree xml;
  SearchCounts counts;
  for (auto _ : state) {
    SearchContext context{.form = form, .xml = xml, .counts = counts};
    RunSearch(context);
    if (form.超级列表框1().RowCount() != 20) state.SkipWithError("expected 20 rows");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
  state.counters["answer_KiB"] = static_cast<double>(answer.size()) / 1024;
  OverrideProgramDirectory({});
  std::filesystem::remove_all(dir);
}

// The answer alone: the rows that one source adds, as the search hands them to the list.
void ReadAnswer(benchmark::State& state, const std::string& answer) {
  XmlTree xml;
  for (auto _ : state) {
    SourceRows source = ReadSourceAnswer(answer, "s", xml);
    if (source.rows.size() != 20) state.SkipWithError("expected 20 rows");
    benchmark::DoNotOptimize(source);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

void BM_ReadJsonSource(benchmark::State& state) { ReadOneSource(state, BigJson()); }
void BM_ReadXmlSource(benchmark::State& state) { ReadOneSource(state, BigXml()); }
void BM_ReadJsonAnswer(benchmark::State& state) { ReadAnswer(state, BigJson()); }
void BM_ReadXmlAnswer(benchmark::State& state) { ReadAnswer(state, BigXml()); }

BENCHMARK(BM_ReadJsonSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXmlSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJsonAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXmlAnswer)->Unit(benchmark::kMillisecond);

// A program directory whose INI lists `count` sources, all at one local server (/s1, /s2, ...).
class BenchSources {
 public:
  BenchSources(test::RecordingServer& server, int count)
      : dir_(std::filesystem::temp_directory_path() / "mumian-search-bench-sources") {
    std::filesystem::create_directories(dir_);
    std::string ini = "[源站配置]\r\n数量=" + std::to_string(count) + "\r\n[源站]\r\n";
    for (int i = 1; i <= count; ++i) {
      ini += std::to_string(i) + "=" + server.Url("/s" + std::to_string(i) + "?wd=") + "|s\r\n";
    }
    std::ofstream(dir_ / "源站配置.ini", std::ios::binary) << Gbk(ini);
    OverrideProgramDirectory(dir_);
  }
  ~BenchSources() {
    OverrideProgramDirectory({});
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
};

// Ten sources that never answer, and a search that a newer one supersedes: the time from the
// abort until the run has ended, every request with it.
void BM_AbortTenRequestsInFlight(benchmark::State& state) {
  constexpr int kSources = 10;
  test::RecordingServer server;
  for (int i = 1; i <= kSources; ++i) server.Serve("/s" + std::to_string(i), test::CannedResponse{.silent = true});
  BenchSources sources(server, kSources);
  test::MemoryForm form;
  XmlTree xml;
  SearchCounts counts;
  for (auto _ : state) {
    server.ClearRequests();
    AbortSignal abort;
    SearchContext context{.form = form, .xml = xml, .counts = counts, .abort = &abort};
    std::thread worker([&] { RunSearch(context); });
    if (!test::WaitFor([&] { return server.RequestCount() == kSources; }, 10000)) {
      abort.Abort();
      worker.join();
      state.SkipWithError("the sources were not all asked");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    abort.Abort();
    worker.join();
    state.SetIterationTime(test::SecondsSince(start));
  }
}
BENCHMARK(BM_AbortTenRequestsInFlight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Ten sources of which the first `silent` never answer, with a one-second time-out: what a
// search costs beyond that one time-out whether one source is silent or three.
void BM_SearchWithSilentSources(benchmark::State& state) {
  constexpr int kSources = 10;
  const int silent = static_cast<int>(state.range(0));
  test::RecordingServer server;
  for (int i = 1; i <= kSources; ++i) {
    server.Serve("/s" + std::to_string(i),
                 i <= silent ? test::CannedResponse{.silent = true}
                             : test::CannedResponse{.body = "{\"total\":1,\"list\":[{\"vod_name\":\"x\"}]}"});
  }
  BenchSources sources(server, kSources);
  test::MemoryForm form;
  XmlTree xml;
  SearchCounts counts;
  for (auto _ : state) {
    SearchContext context{.form = form, .xml = xml, .counts = counts, .timeoutSeconds = 1};
    RunSearch(context);
    if (form.超级列表框1().RowCount() != kSources - silent) state.SkipWithError("unexpected rows");
  }
}
BENCHMARK(BM_SearchWithSilentSources)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

void WriteAnswers(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "answer.json", std::ios::binary) << BigJson();
  std::ofstream(dir / "answer.xml", std::ios::binary) << BigXml();
}

// Reads one answer once, for an instruction count under callgrind (scripts/bench-answers.sh
// --callgrind): the conversion tables are built first, so the count is the reading alone.
int ReadOnce(std::string_view shape) {
  const std::string answer = shape == "json" ? BigJson() : BigXml();
  Utf8ToAnsi("\xE4\xB8\xAD");
  XmlTree xml;
  return ReadSourceAnswer(answer, "s", xml).rows.size() == 20 ? 0 : 1;
}

}  // namespace
}  // namespace mm

int main(int argc, char** argv) {
  const std::string_view readOnce = "--read-once=";
  if (argc == 2 && std::string_view(argv[1]).substr(0, readOnce.size()) == readOnce) {
    return mm::ReadOnce(std::string_view(argv[1]).substr(readOnce.size()));
  }
  if (const char* dir = std::getenv("MUMIAN_BENCH_ANSWERS")) mm::WriteAnswers(dir);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
