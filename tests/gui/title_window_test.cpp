// The title side through the real window: activating a row, the poster, the episode box, Play
// and Copy. (Whole searches through the window: search_runner_test.cpp.)
#include <QBuffer>
#include <QImage>
#include <QTimer>
#include <filesystem>

#include "gui_fixture.h"
#include "support/recording_server.h"
#include "support/scoped_program_directory.h"
#include "qt_ui/picture_frame.h"
#include "support/recording_desktop.h"

namespace mm::test {
namespace {

std::string PngBytes() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The real window with the real search worker, a recording desktop and a program directory
// of its own (INI and episode files).
class TitleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInformationHook([this](const std::string& text) { messages_.push_back(text); });
    auto desktop = std::make_unique<RecordingDesktop>();
    desktop_ = desktop.get();
    app_ = std::make_unique<Application>(RunSearch, std::move(desktop));
    app_->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->Window()));
    server_.Serve("/poster.png", CannedResponse{.headers = {{"Content-Type", "image/png"}}, .body = PngBytes()});
    server_.Serve("/silent.png", CannedResponse{.silent = true});
    // The rows' source: a site at home, whose posters on this computer may be fetched.
    dir_.WriteFile("源站配置.ini", Gbk("[源站配置]\r\n数量=1\r\n[源站]\r\n1=" + server_.Url("/?wd=") + "|本地\r\n"));
  }
  void TearDown() override {
    app_.reset();
    SetInformationHook({});
  }

  MainWindow& W() { return app_->Window(); }
  MainForm& F() { return app_->Form(); }

  // A result row as the search leaves it; texts in UTF-8 here.
  int AddRow(const std::string& name, const std::string& poster, const std::string& playText,
             const std::string& director = "导演甲") {
    ListView& list = F().超级列表框1();
    int row = list.AppendRow();
    list.SetCell(row, 0, Gbk(name));
    list.SetCell(row, 1, Gbk("本地"));
    list.SetCell(row, 2, poster);
    list.SetCell(row, 3, Gbk(director));
    list.SetCell(row, 8, Gbk("简介"));
    list.SetCell(row, 11, Gbk(playText));
    return row;
  }
  QPoint RowCentre(int row) {
    return W().超级列表框1->visualItemRect(W().超级列表框1->item(row, 0)).center();
  }
  bool DetailsShownFor(const std::string& director) {
    return W().标签2->text() == QString::fromUtf8("导演：" + director);
  }

  ScopedProgramDirectory dir_;
  RecordingServer server_;
  RecordingDesktop* desktop_ = nullptr;
  std::vector<std::string> messages_;
  std::unique_ptr<Application> app_;
};

TEST_F(TitleWindowTest, DoubleClickAndEnterShowDetailsASingleClickDoesNot) {
  const std::string play = "第01集$http://w/1#第02集$http://w/2$$$第01集$http://s/1.m3u8#第02集$http://s/2.m3u8";
  AddRow("甲", server_.Url("/poster.png"), play, "导演甲");
  AddRow("乙", server_.Url("/poster.png"), play, "导演乙");
  QWidget* viewport = W().超级列表框1->viewport();

  QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCentre(0));
  EXPECT_EQ(F().超级列表框1().SelectedRow(), 0);
  // Showing a title asks for its poster at once; nothing may come of a single click, even
  // after a double-click interval has passed.
  EXPECT_FALSE(PumpUntil([&] { return server_.RequestCount() > 0 || W().标签2->text() != Q("导演"); },
                         QApplication::doubleClickInterval() + 500))
      << "a single click only selects";

  QTest::mouseDClick(viewport, Qt::LeftButton, {}, RowCentre(0));
  ASSERT_TRUE(PumpUntil([&] { return DetailsShownFor("导演甲"); }));
  EXPECT_TRUE(W().图片框1->HasPicture());
  EXPECT_EQ(W().标签10->text(), Q("简介"));
  EXPECT_EQ(W().组合框1->count(), 2);
  EXPECT_EQ(W().组合框1->itemText(1), Q("第 2 集"));
  EXPECT_EQ(W().编辑框2->text(), Q("http://w/1"));
  EXPECT_EQ(W().编辑框3->text(), Q("http://s/1.m3u8"));

  W().超级列表框1->setFocus();
  QTest::keyClick(W().超级列表框1, Qt::Key_Down);
  EXPECT_EQ(F().超级列表框1().SelectedRow(), 1);
  EXPECT_FALSE(PumpUntil([&] { return server_.RequestCount() > 1 || !DetailsShownFor("导演甲"); }, 500))
      << "moving the selection shows nothing";
  QTest::keyClick(W().超级列表框1, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return DetailsShownFor("导演乙"); }));
}

TEST_F(TitleWindowTest, ChoosingAnEpisodeFillsTheAddressBoxes) {
  AddRow("甲", "", "第01集$http://w/1#第02集$http://w/2$$$第01集$http://s/1.m3u8#第02集$http://s/2.m3u8");
  F().超级列表框1().SelectRow(0);
  app_->Title().ShowTitleDetails();
  ASSERT_TRUE(PumpUntil([&] { return W().组合框1->count() == 2; }));
  EXPECT_FALSE(W().图片框1->HasPicture()) << "an empty poster address leaves the box blank";
  W().组合框1->setCurrentIndex(1);
  emit W().组合框1->activated(1);
  EXPECT_EQ(W().编辑框2->text(), Q("http://w/2"));
  EXPECT_EQ(W().编辑框3->text(), Q("http://s/2.m3u8"));
}

TEST_F(TitleWindowTest, APosterHostThatNeverAnswersDoesNotFreezeTheWindow) {
  AddRow("甲", server_.Url("/silent.png"), "第01集$http://w/1#第02集$http://w/2");
  F().超级列表框1().SelectRow(0);
  bool timerFired = false;
  QTimer::singleShot(50, [&] { timerFired = true; });
  app_->Title().ShowTitleDetails();
  // The window keeps handling its events while the poster request waits.
  ASSERT_TRUE(PumpUntil([&] { return timerFired && server_.RequestCount() == 1; }, 3000));
  EXPECT_EQ(W().标签2->text(), Q("导演")) << "details wait for the poster";
  QTest::mouseClick(W().按钮1, Qt::LeftButton);  // a search supersedes the pending details
  ASSERT_TRUE(PumpUntil([&] { return !W().图片框2->isVisible(); }));
  EXPECT_EQ(W().标签2->text(), Q("导演：")) << "the late poster does not bring the old title back";
}

TEST_F(TitleWindowTest, PlayAndCopyReachTheDesktop) {
  dir_.WriteFile("源站配置.ini", Gbk("[源站配置]\r\n解析地址=https://parse.example/?url=\r\n"));
  AddRow("甲", "", "第01集$http://s/only.m3u8");
  F().超级列表框1().SelectRow(0);
  app_->Title().ShowTitleDetails();
  ASSERT_TRUE(PumpUntil([&] { return W().编辑框2->text() == Q("http://s/only.m3u8"); }));
  QTest::mouseClick(W().按钮3, Qt::LeftButton);
  ASSERT_EQ(desktop_->opened.size(), 1u);
  EXPECT_EQ(desktop_->opened[0], "https://parse.example/?url=http://s/only.m3u8");
  QTest::mouseClick(W().按钮2, Qt::LeftButton);
  ASSERT_EQ(desktop_->clipboard.size(), 1u);
  EXPECT_EQ(desktop_->clipboard[0], "http://s/only.m3u8");
  EXPECT_EQ(messages_.back(), Gbk("已复制M3U8文件地址"));
}

}  // namespace
}  // namespace mm::test
