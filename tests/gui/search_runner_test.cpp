#include <QTableWidget>
#include <filesystem>

#include "gui_fixture.h"
#include "http/abort_signal.h"
#include "search/search_worker.h"
#include "support/recording_server.h"
#include "support/scoped_program_directory.h"
#include "support/three_site_search.h"
#include "support/wait_for.h"
#include "qt_ui/picture_frame.h"

namespace mm::test {
namespace {

// What the stand-in workers did, in order, across threads.
class EventLog {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

void WaitForAbort(const SearchContext& context) {
  std::mutex m;
  std::condition_variable woken;
  bool aborted = false;
  AbortSubscription subscription(context.abort, [&] {
    std::lock_guard lock(m);
    aborted = true;
    woken.notify_all();
  });
  std::unique_lock lock(m);
  woken.wait(lock, [&] { return aborted || context.abort->IsAborted(); });
}

// Writes one row and the end of a search, as the real worker does.
void WriteResult(SearchContext& context, const std::string& name) {
  ListView& list = context.form.超级列表框1();
  list.DeleteAllRows();
  list.SetCell(list.AppendRow(), 0, name);
  context.counts.rowCount = list.RowCount();
  context.form.SetTitle(name);
  context.form.图片框2().SetVisible(false);
}

using SearchRunnerTest = WindowTest;

// A new search supersedes the running one: the old request is aborted, nothing the old worker
// does afterwards reaches the window, and the new worker starts only once the old has ended.
TEST_F(SearchRunnerTest, SecondSearchSupersedesTheFirst) {
  EventLog log;
  std::atomic<int> started{0};
  std::atomic<bool> secondWaited{false};
  probe_.body = [&](SearchContext& context) {
    const int run = ++started;
    log.Add("start " + std::to_string(run));
    if (run == 1) {
      WaitForAbort(context);  // as a request to a site that has not answered yet
      WriteResult(context, "stale");
      // Still running: the new worker must not start meanwhile.
      secondWaited = StaysFalse([&] { return started == 2; }, 300);
      log.Add("end 1");
      return;
    }
    WriteResult(context, "fresh");
    log.Add("end 2");
  };
  W().编辑框1->setText("kw");
  QTest::keyClick(W().编辑框1, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return started == 1; }));
  QTest::mouseClick(W().按钮1, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return app_->Searches().ActiveRuns() == 0 && started == 2; }));

  EXPECT_TRUE(secondWaited);
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2"}));
  ASSERT_EQ(W().超级列表框1->rowCount(), 1);
  EXPECT_EQ(W().超级列表框1->item(0, 0)->text(), QString("fresh"));
  EXPECT_EQ(W().windowTitle(), QString("fresh"));
  EXPECT_TRUE(W().图片框2->isHidden());
  EXPECT_EQ(app_->Objects().searchCounts.rowCount, 1);
}

// Three searches while the first is still busy: the middle one never runs, only the last
// writes.
TEST_F(SearchRunnerTest, OnlyTheLastOfSeveralSearchesWrites) {
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  probe_.body = [&](SearchContext& context) {
    const int run = ++started;
    // The first run ignores its abort for a while, like a worker between two requests.
    if (run == 1) WaitFor([&] { return release.load(); }, 20000);
    WriteResult(context, "run " + std::to_string(run));
  };
  app_->StartSearch();
  ASSERT_TRUE(PumpUntil([&] { return started == 1; }));
  app_->StartSearch();
  app_->StartSearch();
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return app_->Searches().ActiveRuns() == 0; }));
  EXPECT_EQ(started, 2);
  ASSERT_EQ(W().超级列表框1->rowCount(), 1);
  EXPECT_EQ(W().超级列表框1->item(0, 0)->text(), QString("run 2"));
  EXPECT_TRUE(W().图片框2->isHidden());
}

// Closing the window while a worker waits, either for the window thread or for its request:
// the wait ends, the worker sees the abort, nothing deadlocks, nothing the worker does
// afterwards reaches the window, and a search after shutdown starts nothing.
TEST_F(SearchRunnerTest, ClosingWhileAWorkerWaits) {
  struct Case {
    const char* name;
    std::function<void(SearchContext&, std::atomic<bool>& waiting)> body;
  };
  const Case cases[] = {
      {"for_the_window_thread",
       [](SearchContext& context, std::atomic<bool>& waiting) {
         // No events are processed while the test closes, so each call waits in the queue.
         while (!context.abort->IsAborted()) {
           waiting = true;
           context.form.标签10().SetText("after close");
         }
       }},
      {"on_its_request",
       [](SearchContext& context, std::atomic<bool>& waiting) {
         waiting = true;
         WaitForAbort(context);
         WriteResult(context, "after close");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {  // a window of its own, as the one before has closed
      TearDown();
      SetUp();
    }
    std::atomic<bool> waiting{false};
    probe_.runs = 0;
    probe_.body = [&](SearchContext& context) { c.body(context, waiting); };
    app_->StartSearch();
    ASSERT_TRUE(WaitFor([&] { return waiting.load(); }, 10000));
    W().close();
    app_->Shutdown();
    EXPECT_EQ(app_->Searches().ActiveRuns(), 0);
    EXPECT_FALSE(app_->Objects().Exist());
    EXPECT_NE(W().标签10->text(), Q("after close"));
    EXPECT_EQ(W().超级列表框1->rowCount(), 0);
    app_->StartSearch();
    EXPECT_EQ(probe_.runs, 1);
  }
}

// The real worker against local sites: the title's forms while and after a search.
class RealSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInformationHook([](const std::string&) {});
    app_ = std::make_unique<Application>();
    app_->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->Window()));
  }
  void TearDown() override {
    app_.reset();
    SetInformationHook({});
  }
  void WriteIni(const std::string& utf8) { dir_.WriteFile("源站配置.ini", Gbk(utf8)); }
  void Search(const char* keyword) {
    app_->Window().编辑框1->setText(Q(keyword));
    QTest::keyClick(app_->Window().编辑框1, Qt::Key_Return);
  }

  ScopedProgramDirectory dir_;
  RecordingServer server_;
  std::unique_ptr<Application> app_;
};

// Searches through the window against local sites: the rows, the final title and the request.
TEST_F(RealSearchTest, ResultsFillTheListAndTheTitle) {
  const std::string twoTitles =
      "{\"code\":1,\"page\":1,\"pagecount\":1,\"limit\":\"20\",\"total\":2,"
      "\"list\":[{\"vod_id\":1,\"vod_name\":\"天龙八部\",\"vod_play_url\":\"a$b\"},"
      "{\"vod_id\":2,\"vod_name\":\"天龙传奇\",\"vod_play_url\":\"c$d\"}]}";
  const std::string oneRss =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"5.1\"><list page=\"1\" pagecount=\"1\" "
      "pagesize=\"20\" recordcount=\"1\"><video><last>x</last><id>9</id><tid>1</tid><name><![CDATA[天龙]]>"
      "</name></video></list></rss>";
  struct Site {
    std::string answer;
    const char* name;
  };
  struct Row {
    const char* name;
    const char* source;
  };
  struct Case {
    const char* name;
    std::vector<Site> sites;  // at /s1, /s2, ... of the local server
    std::vector<Row> rows;
    const char* title;
  };
  const Case cases[] = {
      {"nothing_configured", {}, {}, "青柚 - 木棉 - 天龙  共  0  个资源"},
      {"two_titles", {{twoTitles, "本地源"}}, {{"天龙八部", "本地源"}, {"天龙传奇", "本地源"}},
       "青柚 - 木棉 - 天龙  共  2  个资源"},
      {"after_a_byte_order_mark", {{"\xEF\xBB\xBF" + twoTitles, "本地源"}},
       {{"天龙八部", "本地源"}, {"天龙传奇", "本地源"}}, "青柚 - 木棉 - 天龙  共  2  个资源"},
      // The site counts 15 but its page holds two: two rows, and the title counts them.
      {"count_above_the_items",
       {{std::string(twoTitles).replace(twoTitles.find("\"total\":2"), 9, "\"total\":15"), "本地源"}},
       {{"天龙八部", "本地源"}, {"天龙传奇", "本地源"}}, "青柚 - 木棉 - 天龙  共  2  个资源"},
      {"json_and_rss_sites", {{twoTitles, "甲站"}, {oneRss, "乙站"}},
       {{"天龙八部", "甲站"}, {"天龙传奇", "甲站"}, {"天龙", "乙站"}}, "青柚 - 木棉 - 天龙  共  3  个资源"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ini = "[源站配置]\r\n数量=" + std::to_string(c.sites.size()) + "\r\n[源站]\r\n";
    for (std::size_t i = 0; i < c.sites.size(); ++i) {
      const std::string path = "/s" + std::to_string(i + 1);
      server_.Serve(path, {.body = c.sites[i].answer});
      ini += std::to_string(i + 1) + "=" + server_.Url(path + "?wd=") + "|" + c.sites[i].name + "\r\n";
    }
    WriteIni(ini);
    server_.ClearRequests();
    Search("天龙");
    ASSERT_TRUE(PumpUntil([&] { return app_->Searches().ActiveRuns() == 0; }));
    QTableWidget* list = app_->Window().超级列表框1;
    ASSERT_EQ(list->rowCount(), static_cast<int>(c.rows.size()));
    for (int row = 0; row < list->rowCount(); ++row) {
      EXPECT_EQ(list->item(row, 0)->text(), Q(c.rows[static_cast<std::size_t>(row)].name));
      EXPECT_EQ(list->item(row, 1)->text(), Q(c.rows[static_cast<std::size_t>(row)].source));
    }
    EXPECT_EQ(app_->Window().windowTitle(), Q(c.title));
    EXPECT_TRUE(app_->Window().图片框2->isHidden());
    // The keyword as the sites expect it: percent-escaped UTF-8.
    for (const RecordedRequest& request : server_.Requests()) {
      EXPECT_EQ(request.target.substr(request.target.find('?')), "?wd=%E5%A4%A9%E9%BE%99");
    }
    EXPECT_EQ(server_.RequestCount(), c.sites.size());
  }
}

// A short page, a full one and a failing site: the title's count is the rows the list shows.
TEST_F(RealSearchTest, TheTitleCountsTheRowsListed) {
  WriteIni(ThreeSiteSearch::Serve(server_));
  Search("天龙");
  ASSERT_TRUE(PumpUntil([&] { return app_->Searches().ActiveRuns() == 0; }));
  QTableWidget* list = app_->Window().超级列表框1;
  ASSERT_EQ(list->rowCount(), ThreeSiteSearch::kRows);
  EXPECT_EQ(app_->Window().windowTitle(),
            Q(("青柚 - 木棉 - 天龙  共  " + std::to_string(list->rowCount()) + "  个资源").c_str()));
}

// A newcomer's first search, with no configuration anywhere: once the search has ended (its
// title written, the cover gone) the box names the file in the user's folder.
TEST_F(RealSearchTest, WithoutConfigurationTheBoxNamesTheUsersFileAfterTheSearch) {
  std::vector<std::string> messages;
  bool coverHidden = false;
  QString title;
  SetInformationHook([&](const std::string& text) {
    messages.push_back(text);
    coverHidden = app_->Window().图片框2->isHidden();
    title = app_->Window().windowTitle();
  });
  Search("天龙");
  const bool shown = PumpUntil([&] { return !messages.empty(); });
  SetInformationHook([](const std::string&) {});
  ASSERT_TRUE(shown);
  const std::u8string file = (dir_.User().ConfigFolder() / u8"源站配置.ini").u8string();
  const std::string path = Utf8ToAnsi(std::string(file.begin(), file.end()));
  EXPECT_EQ(messages, std::vector<std::string>{Gbk("没有配置源站：请在 ") + path + Gbk(" 中写入源站")});
  EXPECT_TRUE(coverHidden) << "the box came before the cover was hidden";
  EXPECT_EQ(title, Q("青柚 - 木棉 - 天龙  共  0  个资源"));
}

// A site that never answers: the title shows the keyword while the search runs, and closing
// the window ends the request at once.
TEST_F(RealSearchTest, SilentSiteShowsTheKeywordAndClosingEndsIt) {
  server_.Serve("/slow", {.silent = true});
  WriteIni("[源站配置]\r\n数量=1\r\n[源站]\r\n1=" + server_.Url("/slow?wd=") + "|慢站\r\n");
  Search("天龙");
  ASSERT_TRUE(PumpUntil([&] { return server_.RequestCount() == 1; }));
  EXPECT_EQ(app_->Window().windowTitle(), Q("青柚 - 木棉 - 天龙"));
  EXPECT_FALSE(app_->Window().图片框2->isHidden());
  app_->Window().close();
  app_->Shutdown();
  EXPECT_EQ(app_->Searches().ActiveRuns(), 0);
  EXPECT_EQ(app_->Window().windowTitle(), Q("青柚 - 木棉 - 天龙"));
}

}  // namespace
}  // namespace mm::test
