// Times whole searches: RunSearch through the in-memory form, as the window starts it, against
// the sources listed in the 源站配置.ini of a directory. scripts/bench-parallel-search.sh runs it
// next to curl --parallel over the same local URLs.
//
//   search_timing DIRECTORY RUNS KEYWORD
//
// Prints one line per run: the seconds it took and the rows it left in the list.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "search/search_worker.h"
#include "support/memory_form.h"
#include "util/program_directory.h"
#include "util/xml_tree.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: search_timing DIRECTORY RUNS KEYWORD\n");
    return 2;
  }
  mm::OverrideProgramDirectory(std::filesystem::path(argv[1]));
  const int runs = std::atoi(argv[2]);
  mm::test::MemoryForm form;
  mm::XmlTree xml;
  mm::SearchCounts counts;
  for (int run = 0; run < runs; ++run) {
    form.编辑框1().SetText(argv[3]);
    form.ClearLog();
    mm::SearchContext context{.form = form, .xml = xml, .counts = counts};
    const auto started = std::chrono::steady_clock::now();
    mm::RunSearch(context);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("%.4f %d\n", took.count(), form.超级列表框1().RowCount());
    std::fflush(stdout);
  }
  return 0;
}
