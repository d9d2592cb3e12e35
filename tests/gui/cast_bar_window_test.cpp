// The cast bar through the real window: its controls come to life with a cast and go back
// when it ends, the sliders act from the mouse (on release), the keyboard and the
// accessibility interface (at once), Tab runs on through the bar, and what follows a cast by
// itself (the next episode, going on where an address stopped, the renderer used last) shows
// in the window. The renderer is the stand-in with a transport state machine, found by
// discovery as a TV is.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QStyleOptionSlider>
#include <fstream>

#include "gui_fixture.h"
#include "support/longest_cast_statuses.h"
#include "support/scoped_program_directory.h"
#include "support/scoped_user_directories.h"
#include "support/ssdp_peer.h"
#include "support/stand_in_renderer.h"
#include "support/wait_for.h"
#include "title/episode_list.h"

namespace mm::test {
namespace {

CastTimings Fast() {
  return {.confirmIntervalMs = 50, .neverPlayedMs = 400, .transitioningLimitMs = 800, .pollIntervalMs = 100,
          .idleAfterStopMs = 500, .pollTimeoutMs = 300, .castTimeoutMs = 2000, .resumeNoteMs = 1500};
}

std::string Address(int n) { return "http://127.0.0.1:1/" + std::to_string(n) + ".mp4"; }

class CastBarWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { SetInformationHook([this](const std::string& text) { messages_.push_back(text); }); }
  void TearDown() override {
    app_.reset();
    peers_.clear();
    SetInformationHook({});
  }
  // A stand-in renderer on before the window, answering searches as `uuid`.
  StandInRenderer& AddRenderer(StandInBehaviour behaviour, const std::string& name, const std::string& uuid) {
    renderers_.push_back(std::make_unique<StandInRenderer>(behaviour, name));
    peers_.push_back(std::make_unique<SsdpPeer>(port_, renderers_.back()->Location(), "uuid:" + uuid + "::upnp:rootdevice"));
    return *renderers_.back();
  }
  void Open(int devices = 1) {
    app_ = std::make_unique<Application>(probe_.Worker(), nullptr, DiscoveryOptions{.port = port_}, Fast());
    app_->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->Window()));
    ASSERT_TRUE(PumpUntil([&] { return W().组合框2->count() == devices; }, 5000));
  }
  // A title of three episodes, the first selected.
  void ShowTitle() {
    ListView& list = F().超级列表框1();
    const int row = list.AppendRow();
    list.SetCell(row, 0, Gbk("片"));
    list.SelectRow(row);
    ResetEpisodes(F());
    ASSERT_EQ(LoadEpisodes(F(), Gbk("第01集$u1#第02集$u2#第03集$u3$$$第01集$") + Address(1) + Gbk("#第02集$") + Address(2) +
                                    Gbk("#第03集$") + Address(3)),
              3);
  }
  void CastAndWaitUntilPlaying() {
    QTest::mouseClick(W().按钮5, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }));
    ASSERT_EQ(messages_.back(), Gbk("片投屏完成"));
    ASSERT_TRUE(PumpUntil([&] { return W().滑块条1->isEnabled() && W().滑块条1->maximum() > 0; }));
  }
  QString Status() { return W().标签14->text(); }

  MainWindow& W() { return app_->Window(); }
  MainForm& F() { return app_->Form(); }

  ScopedProgramDirectory programDirectory_;
  ScopedUserDirectories userDirectories_;
  int port_ = SsdpTestPort();
  std::vector<std::unique_ptr<StandInRenderer>> renderers_;
  std::vector<std::unique_ptr<SsdpPeer>> peers_;
  WorkerProbe probe_;
  std::vector<std::string> messages_;
  std::unique_ptr<Application> app_;
};

QPoint HandleCentre(QSlider* slider) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  option.subControls = QStyle::SC_All;
  return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

TEST_F(CastBarWindowTest, TheBarComesToLifeWithACastAndItsControlsActOnTheRenderer) {
  StandInRenderer& tv = AddRenderer({.durationS = 600}, "客厅电视", "tv");
  Open();
  QWidget* bar[] = {W().滑块条1, W().按钮7, W().按钮8, W().滑块条2};
  for (QWidget* control : bar) EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_EQ(Status(), Q("未投屏"));
  ShowTitle();
  CastAndWaitUntilPlaying();
  for (QWidget* control : bar) EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_TRUE(Status().startsWith(Q("客厅电视：正在播放 第 1 集\n00:00:"))) << Status().toStdString();
  EXPECT_TRUE(Status().endsWith(Q(" / 00:10:00"))) << Status().toStdString();
  EXPECT_EQ(W().滑块条2->value(), 30) << "the renderer's volume when the cast started";

  // Tab runs on from 按钮6 through the bar.
  W().按钮6->setFocus(Qt::OtherFocusReason);
  std::vector<QString> visited;
  for (int i = 0; i < 5; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget()->objectName());
  }
  EXPECT_EQ(visited, (std::vector<QString>{Q("滑块条1"), Q("按钮7"), Q("按钮8"), Q("滑块条2"), Q("选择框1")}));

  // 暂停 reads 继续 while paused, for the eye and for a screen reader.
  QTest::mouseClick(W().按钮7, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return W().按钮7->text() == Q("继续"); }));
  EXPECT_EQ(tv.State(), "PAUSED_PLAYBACK");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(W().按钮7)->text(QAccessible::Name), Q("继续"));
  EXPECT_TRUE(Status().contains(Q("已暂停")));
  QTest::mouseClick(W().按钮7, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return W().按钮7->text() == Q("暂停"); }));
  EXPECT_EQ(tv.State(), "PLAYING");

  // Volume from the keyboard acts at once, key by key.
  W().滑块条2->setFocus(Qt::TabFocusReason);
  QTest::keyClick(W().滑块条2, Qt::Key_Right);
  ASSERT_TRUE(PumpUntil([&] { return tv.Volume() == 31; }));
  QTest::keyClick(W().滑块条2, Qt::Key_PageUp);
  ASSERT_TRUE(PumpUntil([&] { return tv.Volume() == 41; }));
  // A screen reader sets the value.
  QAccessibleInterface* volume = QAccessible::queryAccessibleInterface(W().滑块条2);
  ASSERT_NE(volume->valueInterface(), nullptr);
  EXPECT_EQ(volume->text(QAccessible::Name), Q("音量"));
  volume->valueInterface()->setCurrentValue(70);
  ASSERT_TRUE(PumpUntil([&] { return tv.Volume() == 70; }));
  QAccessibleInterface* progress = QAccessible::queryAccessibleInterface(W().滑块条1);
  EXPECT_EQ(progress->text(QAccessible::Name), Q("播放进度"));
  progress->valueInterface()->setCurrentValue(200);
  ASSERT_TRUE(PumpUntil([&] { return tv.SeekTarget() == 200; }));

  // A drag seeks only when the user lets go, and polls do not move the handle meanwhile.
  QSlider* slider = W().滑块条1;
  const QPoint from = HandleCentre(slider);
  QTest::mousePress(slider, Qt::LeftButton, {}, from);
  ASSERT_TRUE(slider->isSliderDown());
  QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(40, 0)), slider->mapToGlobal(QPointF(from + QPoint(40, 0))),
                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &move);
  const int dragged = slider->value();
  EXPECT_GT(dragged, 220);
  QTest::qWait(400);  // several polls
  EXPECT_EQ(tv.SeekTarget(), 200) << "no seek during the drag";
  EXPECT_EQ(slider->value(), dragged) << "a poll moved the handle under the mouse";
  QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(40, 0));
  ASSERT_TRUE(PumpUntil([&] { return tv.SeekTarget() == dragged; }));

  QTest::mouseClick(W().按钮8, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return Status().contains(Q("已停止")); }));
  EXPECT_EQ(tv.State(), "STOPPED");
  ASSERT_TRUE(PumpUntil([&] { return !W().按钮7->isEnabled(); })) << "the session ends after the stop";
  for (QWidget* control : bar) EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_TRUE(Status().contains(Q("已停止")));
}

// The longest statuses a cast shows are read whole, not cut at the label's edge.
TEST_F(CastBarWindowTest, TheLongestStatusesFitTheLabelWhole) {
  Open(0);
  QLabel* label = W().标签14;
  for (const std::string& status : test::LongestCastStatuses()) {
    SCOPED_TRACE(AnsiToUtf8(status));
    F().标签14().SetText(status);
    // Laid out as the label lays it out: in its own lines, wrapped only if it wraps.
    const QRect room = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000),
                                                           label->wordWrap() ? Qt::TextWordWrap : 0, label->text());
    EXPECT_LE(needed.width(), room.width());
    EXPECT_LE(needed.height(), room.height());
  }
}

TEST_F(CastBarWindowTest, TheNextEpisodeIsSelectedAndCastByItself) {
  StandInRenderer& tv = AddRenderer({.durationS = 2, .acceptsNext = false}, "TV", "tv");
  Open();
  ShowTitle();
  CastAndWaitUntilPlaying();
  ASSERT_TRUE(PumpUntil([&] { return W().组合框1->currentIndex() == 1; }));
  EXPECT_EQ(W().编辑框3->text(), QString::fromStdString(Address(2))) << "the address boxes follow";
  ASSERT_TRUE(PumpUntil([&] { return tv.CurrentUri() == Address(2) && Status().contains(Q("正在播放 第 2 集")); }));
  EXPECT_EQ(messages_.size(), 1u) << "no box when the next episode plays";
  // Turned off, the end of the second is the end.
  QTest::mouseClick(W().选择框1, Qt::LeftButton);
  EXPECT_FALSE(W().选择框1->isChecked());
  ASSERT_TRUE(PumpUntil([&] { return Status().contains(Q("播放结束 第 2 集")); }));
  QTest::qWait(500);
  EXPECT_EQ(W().组合框1->currentIndex(), 1);
  EXPECT_EQ(tv.CurrentUri(), Address(2));
}

TEST_F(CastBarWindowTest, ACastGoesOnWhereTheAddressStopped) {
  {
    ResumeStore kept(ResumeStore::DefaultFile());
    kept.Remember(Address(1), 40);
  }
  StandInRenderer& tv = AddRenderer({.durationS = 600}, "TV", "tv");
  Open();
  ShowTitle();
  CastAndWaitUntilPlaying();
  ASSERT_TRUE(PumpUntil([&] { return Status().contains(Q("从 00:00:40 继续")); })) << Status().toStdString();
  EXPECT_EQ(tv.SeekTarget(), 40);
  // Stopped further on, it is kept for the next time.
  W().滑块条1->setValue(300);
  ASSERT_TRUE(PumpUntil([&] { return tv.SeekTarget() == 300; }));
  QTest::mouseClick(W().按钮8, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return Status().contains(Q("已停止")); }));
  EXPECT_GE(ResumeStore(ResumeStore::DefaultFile()).PositionOf(Address(1)), 300);
}

TEST_F(CastBarWindowTest, TheRendererUsedLastIsSelectedWhenListed) {
  AddRenderer({}, "A", "a");
  AddRenderer({}, "B", "b");
  {
    UserSettings settings(UserSettings::DefaultFile());
    settings.SetLastRenderer("b");
  }
  Open(2);
  ASSERT_TRUE(PumpUntil([&] { return W().组合框2->currentText() == Q("B"); }, 3000));
  // The user's own choice stands through a Refresh.
  W().组合框2->setCurrentIndex(W().组合框2->findText(Q("A")));
  emit W().组合框2->activated(W().组合框2->currentIndex());
  QTest::mouseClick(W().按钮4, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return W().组合框2->count() == 2; }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(W().组合框2->currentIndex(), 0) << "the first entry, as without a renderer used last";
  // A cast that plays makes its renderer the one used last.
  ShowTitle();
  W().组合框2->setCurrentIndex(W().组合框2->findText(Q("A")));
  CastAndWaitUntilPlaying();
  EXPECT_EQ(UserSettings(UserSettings::DefaultFile()).LastRenderer(), "a");
}

}  // namespace
}  // namespace mm::test
