// The downloads through the real window: 下载本集 queues the episode in the file address box
// under its name and shows the downloads window, the same episode twice is one row, 下载全部集数
// queues the title's episodes in order, the window's buttons follow the chosen row, and closing
// the program with downloads unfinished asks first. The origin is a local server whose files
// come slowly, so a download stays unfinished while the test looks.
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <vector>

#include "gui_fixture.h"
#include "program/download_words.h"
#include "support/episode_title.h"
#include "support/recording_server.h"
#include "support/scoped_program_directory.h"
#include "support/scoped_user_directories.h"
#include "title/episode_list.h"

namespace mm::test {
namespace {

class DownloadsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInformationHook([this](const std::string& text) { messages_.push_back(text); });
    SetQuestionHook([this](const std::string& text) {
      questions_.push_back(text);
      return answer_;
    });
    // Each episode trickles: a download is still running while the test looks at it.
    origin_.SetFallback([](const RecordedRequest&) {
      CannedResponse slow;
      slow.headers = {{"Content-Type", "video/mp4"}};
      slow.body = std::string(4096, 'v');
      slow.byteDelayMs = 20;
      return slow;
    });
    app_ = std::make_unique<Application>(probe_.Worker());
    app_->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->Window()));
  }
  void TearDown() override {
    app_.reset();
    origin_.Stop();
    SetInformationHook({});
    SetQuestionHook({});
  }
  std::string Episode(int n) { return origin_.Url("/" + std::to_string(n) + ".mp4"); }
  // A title of `count` episodes in the result list, its episodes loaded, the first chosen.
  void ShowTitle(int count) {
    test::ShowEpisodeTitle(programDirectory_, origin_.Url(""), F(), app_->Title(), Gbk("片"), count,
                           [this](int n) { return Episode(n); });
  }
  void ChooseEpisode(int n) {
    W().组合框1->setCurrentIndex(n - 1);
    SelectEpisode(F());
  }
  std::vector<std::string> RowNames() {
    std::vector<std::string> names;
    QAbstractItemModel* model = D().list->model();
    for (int row = 0; row < model->rowCount(); ++row) names.push_back(FromUtf16(model->index(row, 0).data().toString()));
    return names;
  }
  static std::string FromUtf16(const QString& text) { return Gbk(text.toStdString()); }

  MainWindow& W() { return app_->Window(); }
  DownloadsWindow& D() { return app_->Downloads(); }
  MainForm& F() { return app_->Form(); }

  ScopedProgramDirectory programDirectory_;
  ScopedUserDirectories userDirectories_;
  RecordingServer origin_;
  WorkerProbe probe_;
  std::vector<std::string> messages_, questions_;
  bool answer_ = true;
  std::unique_ptr<Application> app_;
};

TEST_F(DownloadsWindowTest, DownloadEpisodeQueuesTheChosenEpisodeUnderItsNameOnce) {
  EXPECT_EQ(W().按钮6->text(), Q("下载本集"));
  ShowTitle(12);
  ChooseEpisode(3);
  QTest::mouseClick(W().按钮6, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return D().isVisible(); }));
  EXPECT_EQ(D().windowTitle(), Q("下载 - 木棉"));
  EXPECT_EQ(RowNames(), std::vector<std::string>{Gbk("片 第03集")});
  EXPECT_NE(D().ChosenRow(), 0u) << "the new row is the chosen one";
  // The same episode again: its row is shown, nothing is queued twice.
  QTest::mouseClick(W().按钮6, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_EQ(RowNames().size(), 1u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DownloadsWindowTest, AnAddressThatCannotBeDownloadedGivesTheMessage) {
  for (const char* address : {"", "ftp://127.0.0.1/a.mp4", "file:///etc/passwd", "  "}) {
    messages_.clear();
    W().编辑框3->setText(Q(address));
    QTest::mouseClick(W().按钮6, Qt::LeftButton);
    EXPECT_EQ(messages_, std::vector<std::string>{Gbk("没有可下载的地址")}) << address;
  }
  EXPECT_FALSE(D().isVisible());
}

TEST_F(DownloadsWindowTest, DownloadAllQueuesTheEpisodesNotListedYetInOrder) {
  ShowTitle(3);
  ChooseEpisode(2);
  QTest::mouseClick(W().按钮6, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return D().isVisible(); }));
  QTest::mouseClick(D().downloadAllButton, Qt::LeftButton);
  EXPECT_EQ(RowNames(), (std::vector<std::string>{Gbk("片 第2集"), Gbk("片 第1集"), Gbk("片 第3集")}));
}

TEST_F(DownloadsWindowTest, TheButtonsFollowTheChosenRowAndTheTotalsLineCounts) {
  ShowTitle(2);
  QTest::mouseClick(W().按钮6, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return D().isVisible(); }));
  EXPECT_TRUE(D().pauseButton->isEnabled());
  EXPECT_TRUE(D().cancelButton->isEnabled());
  EXPECT_FALSE(D().retryButton->isEnabled());
  QTest::mouseClick(D().pauseButton, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return D().pauseButton->text() == Q("继续"); }));
  EXPECT_TRUE(D().totals->text().startsWith(Q("1 个下载，0 个进行中"))) << D().totals->text().toStdString();
  QTest::mouseClick(D().pauseButton, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return D().pauseButton->text() == Q("暂停"); }));
  // 取消 asks; 否 keeps the row, 是 takes it away.
  answer_ = false;
  QTest::mouseClick(D().cancelButton, Qt::LeftButton);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], Gbk("取消下载“片 第1集”并删除已下载的部分吗？"));
  EXPECT_EQ(RowNames().size(), 1u);
  answer_ = true;
  QTest::mouseClick(D().cancelButton, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return RowNames().empty(); }));
  EXPECT_FALSE(D().pauseButton->isEnabled());
}

TEST_F(DownloadsWindowTest, ClosingWithDownloadsUnfinishedAsksFirst) {
  // Nothing unfinished: no question.
  EXPECT_TRUE(W().events.closeRequested());
  EXPECT_TRUE(questions_.empty());
  ShowTitle(2);
  QTest::mouseClick(W().按钮6, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return D().isVisible(); }));
  answer_ = false;
  EXPECT_FALSE(W().close()) << "否 keeps the window open";
  EXPECT_TRUE(W().isVisible());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], Gbk("有 1 个下载未完成，下次启动时继续。现在退出吗？"));
  answer_ = true;
  EXPECT_TRUE(W().close());
}

TEST_F(DownloadsWindowTest, AScreenReaderReadsTheListRowByRowAndNamesEveryControl) {
  ShowTitle(2);
  QTest::mouseClick(W().按钮6, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return D().isVisible(); }));
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(D().list);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->text(QAccessible::Name), Q("下载列表"));
  QAccessibleTableInterface* cells = table->tableInterface();
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells->rowCount(), 1);
  EXPECT_EQ(cells->cellAt(0, 0)->text(QAccessible::Name), Q("片 第1集"));
  EXPECT_EQ(cells->cellAt(0, 1)->text(QAccessible::Name), Q("下载中"));
  for (QPushButton* button : {D().pauseButton, D().cancelButton, D().retryButton, D().openFolderButton,
                              D().clearButton, D().downloadAllButton, D().changeFolderButton}) {
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty());
  }
}

}  // namespace
}  // namespace mm::test
