// The soak run (scripts/soak.sh starts it against tests/soak/soak_server.py): the real window
// and the real search worker, 300 searches in a row over local sources whose answers are fast,
// slow, silent, broken off or huge, a title opened after every tenth; then 100 windows closed
// in the middle of a search, a poster fetch or an episode load. It reports the resident memory
// after the 30th and the 300th search and fails on a growth above 10%, on a hang and on a crash.
//
//   soak PORT [SEARCHES] [CLOSING-RUNS]
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qt_window/application.h"
#include "search/search_worker.h"
#include "qt_ui/message_box.h"
#include "util/encoding.h"
#include "util/program_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using mm::Gbk;

class NullDesktop : public mm::Desktop {
 public:
  void Open(const std::string&) override {}
  bool SetClipboardText(const std::string&) override { return true; }
};

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Ends the process when nothing has moved on for a minute and a half: a hang is a failure.
class Watchdog {
 public:
  Watchdog() {
    Beat("start");
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (Clock::now() - Clock::time_point(Clock::duration(last_.load())) > std::chrono::seconds(90)) {
          std::fprintf(stderr, "HANG: no progress for 90 s after %s\n", step_.load());
          std::fflush(stderr);
          std::_Exit(3);
        }
      }
    }).detach();
  }
  void Beat(const char* step) {
    step_ = step;
    last_ = Clock::now().time_since_epoch().count();
  }

 private:
  std::atomic<Clock::rep> last_{0};
  std::atomic<const char*> step_{""};
};

bool PumpUntil(const std::function<bool()>& done, int limitMs) {
  auto until = Clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (Clock::now() > until) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string port;

void WriteSources(std::initializer_list<const char*> kinds) {
  std::string ini = "[源站配置]\r\n数量=" + std::to_string(kinds.size()) + "\r\n[源站]\r\n";
  int n = 0;
  for (const char* kind : kinds) {
    ++n;
    ini += std::to_string(n) + "=http://127.0.0.1:" + port + "/" + kind + "?wd=|" + kind + "\r\n";
  }
  // Beside the program, where the configuration is looked for first (never the user's own).
  std::ofstream(mm::ProgramDirectory() / std::filesystem::path(u8"源站配置.ini"), std::ios::binary) << Gbk(ini);
}

// The real worker with a one-second phase time-out, so that a silent site costs seconds, not
// a minute, per search.
std::unique_ptr<mm::Application> NewWindow() {
  auto app = std::make_unique<mm::Application>(
      [](mm::SearchContext& context) {
        context.timeoutSeconds = 1;
        mm::RunSearch(context);
      },
      std::make_unique<NullDesktop>());
  app->ShowWindow();
  return app;
}

bool Search(mm::Application& app, const std::string& keyword) {
  app.Form().编辑框1().SetText(Gbk(keyword));
  app.StartSearch();
  return PumpUntil([&] { return !app.Window().图片框2->isVisible(); }, 60000);
}

bool OpenTitle(mm::Application& app, int row) {
  mm::ListView& list = app.Form().超级列表框1();
  if (row >= list.RowCount()) return true;
  QString director = QString::fromUtf8(mm::AnsiToUtf8(list.Cell(row, 3)));
  list.SelectRow(row);
  app.Title().ShowTitleDetails();
  return PumpUntil([&] { return app.Window().标签2->text() == QString::fromUtf8("导演：") + director; }, 30000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: soak PORT [SEARCHES] [CLOSING-RUNS]\n");
    return 2;
  }
  port = argv[1];
  const int searches = argc > 2 ? std::atoi(argv[2]) : 300;
  const int closingRuns = argc > 3 ? std::atoi(argv[3]) : 100;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  char directory[] = "/tmp/mumian-soak-XXXXXX";
  if (!mkdtemp(directory)) return 2;
  mm::OverrideProgramDirectory(directory);
  mm::SetInformationHook([](const std::string&) {});
  Watchdog watchdog;
  int failures = 0;

  // 300 searches; the sources rotate so that every kind of answer meets every other.
  const char* kinds[] = {"fast", "slow", "silent", "broken", "huge"};
  long rssEarly = 0, rssLate = 0;
  auto start = Clock::now();
  {
    auto app = NewWindow();
    for (int i = 1; i <= searches; ++i) {
      watchdog.Beat("a search");
      WriteSources({"fast", kinds[i % 5], kinds[(i / 5 + 2) % 5]});
      if (!Search(*app, "soak" + std::to_string(i))) {
        std::fprintf(stderr, "search %d did not end\n", i);
        ++failures;
      }
      if (i % 10 == 0 && !OpenTitle(*app, (i / 10) % 20)) {
        std::fprintf(stderr, "title after search %d was not shown\n", i);
        ++failures;
      }
      if (i == searches / 10) rssEarly = ResidentKilobytes();
      if (i == searches) rssLate = ResidentKilobytes();
    }
  }
  double searchSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  double growth = rssEarly ? 100.0 * (rssLate - rssEarly) / rssEarly : 0;
  std::printf("searches: %d in %.0f s; resident after search %d: %ld kB, after search %d: %ld kB (%+.1f%%)\n",
              searches, searchSeconds, searches / 10, rssEarly, searches, rssLate, growth);
  if (growth > 10) {
    std::fprintf(stderr, "resident memory grew by more than 10%%\n");
    ++failures;
  }

  // Windows closed in the middle of a search, a poster fetch or an episode load.
  std::string manyEpisodes;
  for (int e = 1; e <= 20000; ++e) manyEpisodes += (e > 1 ? "#" : "") + std::to_string(e) + "$http://w/" + std::to_string(e);
  manyEpisodes += "$$$" + manyEpisodes;
  double slowestClose = 0;
  for (int run = 0; run < closingRuns; ++run) {
    watchdog.Beat("a window closed mid-work");
    auto app = NewWindow();
    const int delayMs = (run * 37) % 700;
    mm::ListView& list = app->Form().超级列表框1();
    switch (run % 3) {
      case 0:
        WriteSources({"slow", "silent", "huge"});
        app->Form().编辑框1().SetText("k");
        app->StartSearch();
        break;
      case 1: {
        int row = list.AppendRow();
        list.SetCell(row, 2, "http://127.0.0.1:" + port + "/poster-slow.png");
        list.SetCell(row, 11, "1$http://w/1#2$http://w/2");
        list.SelectRow(row);
        app->Title().ShowTitleDetails();
        break;
      }
      default: {
        int row = list.AppendRow();
        list.SetCell(row, 2, "http://127.0.0.1:" + port + "/poster.png");
        list.SetCell(row, 11, manyEpisodes);
        list.SelectRow(row);
        app->Title().ShowTitleDetails();
        break;
      }
    }
    PumpUntil([] { return false; }, delayMs);
    auto closing = Clock::now();
    app->Window().close();
    app.reset();
    slowestClose = std::max(slowestClose, std::chrono::duration<double>(Clock::now() - closing).count());
  }
  std::printf("closed mid-work: %d windows; slowest close %.2f s\n", closingRuns, slowestClose);
  std::printf("%s\n", failures ? "SOAK FAILED" : "soak passed");
  return failures ? 1 : 0;
}
