// The cast bar in the program layer, over the in-memory form: the status text and the states
// of the controls for each state of a cast, the next episode by itself (with and without the
// renderer taking the next address ahead), and the renderer used last selected again.
#include <gtest/gtest.h>

#include "cast/cast_controller.h"
#include "program/cast_bar.h"
#include "support/memory_form.h"
#include "support/owned_registry.h"
#include "support/scoped_program_directory.h"
#include "support/scoped_user_directories.h"
#include "support/stand_in_renderer.h"
#include "support/wait_for.h"
#include "title/episode_list.h"
#include "util/encoding.h"

namespace mm::test {
namespace {

// Each row starts from a copy of `playing` and changes one thing, then checks the text and the
// enabled controls. For example, positionS 754 is 12·60+34, shown as 00:12:34, and durationS 2700
// is 45·60, shown as 00:45:00.
TEST(CastBarViewTest, StatusTextAndControlsForEachState) {
  CastStatus playing{.active = true, .state = CastState::Playing, .device = Gbk("客厅电视"),
                     .item = {.address = "a", .title = Gbk("片"), .episode = Gbk("第02集")},
                     .positionS = 754, .durationS = 2700, .canSeek = true, .hasVolume = true, .volume = 40};
  struct Row {
    const char* name;
    std::function<void(CastStatus&)> change;
    const char* status;
    bool progress, pause, stop, volume;
    const char* pauseCaption;
  };
  // Paused and Stopped expect the caption 继续. Stopped disables 停止 but keeps 暂停. While `starting`
  // is set, only 停止 is enabled. Ended, lost and taken-over casts enable nothing. Notes on
  // resuming, the relay and relay failure follow the times after two spaces.
  const Row rows[] = {
      {"nothing cast", [](CastStatus& s) { s = {}; }, "未投屏", false, false, false, false, "暂停"},
      {"playing", [](CastStatus&) {}, "客厅电视：正在播放 第02集\n00:12:34 / 00:45:00", true, true, true, true, "暂停"},
      {"paused", [](CastStatus& s) { s.state = CastState::Paused; }, "客厅电视：已暂停 第02集\n00:12:34 / 00:45:00",
       true, true, true, true, "继续"},
      {"buffering, nothing known yet",
       [](CastStatus& s) {
         s.state = CastState::Buffering;
         // -1 position and duration are expected to show as --:--:--.
         s.positionS = s.durationS = -1;
         s.canSeek = false;
       },
       "客厅电视：正在缓冲 第02集\n--:--:-- / --:--:--", false, true, true, true, "暂停"},
      {"stopped, a moment before the session ends", [](CastStatus& s) { s.state = CastState::Stopped; },
       "客厅电视：已停止 第02集\n00:12:34 / 00:45:00", true, true, false, true, "继续"},
      {"still in its cast step: only 停止", [](CastStatus& s) {
         // The comma operator sets several fields in one statement.
         s.active = false, s.starting = true, s.state = CastState::Buffering;
       },
       "客厅电视：正在缓冲 第02集\n00:12:34 / 00:45:00", false, false, true, false, "暂停"},
      {"ended", [](CastStatus& s) { s.active = false, s.state = CastState::Ended; },
       "客厅电视：播放结束 第02集\n00:12:34 / 00:45:00", false, false, false, false, "暂停"},
      {"lost", [](CastStatus& s) { s.active = false, s.state = CastState::Lost; },
       "客厅电视：连接中断 第02集\n00:12:34 / 00:45:00", false, false, false, false, "暂停"},
      {"taken over", [](CastStatus& s) { s.active = false, s.state = CastState::TakenOver; },
       "客厅电视：正在播放其他内容 第02集\n00:12:34 / 00:45:00", false, false, false, false, "暂停"},
      {"refused a Seek", [](CastStatus& s) { s.canSeek = false; }, "客厅电视：正在播放 第02集\n00:12:34 / 00:45:00",
       false, true, true, true, "暂停"},
      {"no RenderingControl", [](CastStatus& s) { s.hasVolume = false; },
       "客厅电视：正在播放 第02集\n00:12:34 / 00:45:00", true, true, true, false, "暂停"},
      {"went on from a kept position", [](CastStatus& s) { s.resumedFromS = 754; },
       "客厅电视：正在播放 第02集\n00:12:34 / 00:45:00  从 00:12:34 继续", true, true, true, true, "暂停"},
      {"could not go on from a kept position", [](CastStatus& s) { s.resumeFailedS = 754; },
       "客厅电视：正在播放 第02集\n00:12:34 / 00:45:00  续播失败 00:12:34", true, true, true, true, "暂停"},
      {"through the relay", [](CastStatus& s) { s.relayed = true; },
       "客厅电视：正在播放 第02集\n00:12:34 / 00:45:00  经本机中转", true, true, true, true, "暂停"},
      {"the relay had to end the stream", [](CastStatus& s) {
         s.relayed = true;
         s.state = CastState::Stopped;
         s.relayNote = Gbk("中转中断：无法读取片段");
       },
       "客厅电视：已停止 第02集\n00:12:34 / 00:45:00  中转中断：无法读取片段", true, true, false, true, "继续"},
      {"a title without episodes", [](CastStatus& s) { s.item.episode.clear(); },
       "客厅电视：正在播放 片\n00:12:34 / 00:45:00", true, true, true, true, "暂停"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CastStatus status = playing;
    row.change(status);
    const CastBarView view = CastBarViewOf(status);
    EXPECT_EQ(view.status, Gbk(row.status));
    EXPECT_EQ(view.progressEnabled, row.progress);
    EXPECT_EQ(view.pauseEnabled, row.pause);
    EXPECT_EQ(view.stopEnabled, row.stop);
    EXPECT_EQ(view.volumeEnabled, row.volume);
    EXPECT_EQ(view.pauseCaption, Gbk(row.pauseCaption));
  }
  // The slider range is durationS, its value is positionS, and the volume slider takes `volume`.
  EXPECT_EQ(CastBarViewOf(playing).progressMaximum, 2700);
  EXPECT_EQ(CastBarViewOf(playing).progress, 754);
  EXPECT_EQ(CastBarViewOf(playing).volume, 40);
}

// Shortened timings so that casts, polls and session ends happen within the 8 s Until limit.
CastTimings Fast() {
  return {.confirmIntervalMs = 50, .neverPlayedMs = 400, .transitioningLimitMs = 800, .pollIntervalMs = 100,
          .idleAfterStopMs = 500, .pollTimeoutMs = 300, .castTimeoutMs = 2000, .resumeNoteMs = 400};
}

// A title of three episodes shown, the stand-in renderer listed in the device box, and the bar
// wired to a controller as the program wires it.
class CastBarTest : public ::testing::Test {
 protected:
  // The renderer record is appended as registry index 1 and listed with item data 1. One title row
  // is selected and three episodes are loaded. The later checks expect the renderer to receive
  // Address(n), the addresses after "$$$". The controller and bar are built only after the form is
  // filled, and Attach comes last.
  void Open(StandInBehaviour behaviour) {
    tv_ = std::make_unique<StandInRenderer>(behaviour, "TV");
    registry_.devices.Append(tv_->Record("uuid:tv"));
    form_.组合框2().AddItem("TV", 1);
    form_.组合框2().SetCurrentIndex(0);
    const int row = form_.超级列表框1().AppendRow();
    form_.超级列表框1().SetCell(row, 0, Gbk("片"));
    form_.超级列表框1().SelectRow(row);
    ResetEpisodes(form_);
    ASSERT_EQ(LoadEpisodes(form_, Gbk("第01集$u1#第02集$u2#第03集$u3$$$第01集$") + Address(1) + Gbk("#第02集$") +
                                      Address(2) + Gbk("#第03集$") + Address(3)),
              3);
    casts_ = std::make_unique<CastController>(form_, registry_.View(), Fast(), nullptr);
    bar_ = std::make_unique<CastBar>(form_, *casts_, settings_);
    bar_->Attach();
  }
  // The casts_ check covers tests that never call Open. Posted tasks are drained after Shutdown so
  // none are left pending against the form.
  void TearDown() override {
    if (casts_) casts_->Shutdown();
    form_.RunPostedTasks();
  }
  static std::string Address(int n) { return "http://127.0.0.1:1/" + std::to_string(n) + ".mp4"; }
  // Serves the window thread until `done` holds.
  bool Until(const std::function<bool()>& done, int limitMs = 8000) {
    // The form's posted tasks run only when drained here, so each poll drains them before checking
    // `done`.
    return WaitFor([&] {
      form_.RunPostedTasks();
      return done();
    }, limitMs);
  }
  int SetUris() {
    int n = 0;
    for (const std::string& action : tv_->Fake().Actions()) n += action == "SetAVTransportURI";
    return n;
  }

  // Declared before settings_ so the scoped directories are in place when settings_ reads
  // DefaultFile during member initialization.
  ScopedProgramDirectory programDirectory_;
  ScopedUserDirectories userDirectories_;
  std::shared_ptr<UserSettings> settings_ = std::make_shared<UserSettings>(UserSettings::DefaultFile());
  MemoryForm form_;
  OwnedRegistry registry_;
  std::unique_ptr<StandInRenderer> tv_;
  std::unique_ptr<CastController> casts_;
  std::unique_ptr<CastBar> bar_;
};

TEST_F(CastBarTest, TheBarFollowsTheCastAndItsControlsActOnTheRenderer) {
  Open({.durationS = 600});
  EXPECT_EQ(form_.标签14().Text(), Gbk("未投屏"));
  EXPECT_FALSE(form_.按钮7().IsEnabled());
  EXPECT_FALSE(form_.滑块条1().IsEnabled());
  EXPECT_TRUE(form_.选择框1().IsChecked()) << "on by default";

  casts_->OnCastClicked();
  // Exactly one message is expected, the cast's completion box.
  ASSERT_TRUE(Until([&] { return form_.Messages().size() == 1; }));
  EXPECT_EQ(form_.Messages()[0], Gbk("片投屏完成"));
  ASSERT_TRUE(Until([&] { return form_.滑块条1().Maximum() == 600; }));
  // The label is expected to name the episode as "第 1 集", not as the list's "第01集".
  EXPECT_TRUE(StartsWith(form_.标签14().Text(), Gbk("TV：正在播放 第 1 集\n00:00:"))) << AnsiToUtf8(form_.标签14().Text());
  EXPECT_TRUE(form_.滑块条1().IsEnabled());
  EXPECT_TRUE(form_.滑块条2().IsEnabled());
  EXPECT_EQ(form_.滑块条2().Value(), 30);

  bar_->OnPauseClicked();
  ASSERT_TRUE(Until([&] { return form_.按钮7().Text() == Gbk("继续"); }));
  EXPECT_EQ(tv_->State(), "PAUSED_PLAYBACK");
  bar_->OnPauseClicked();
  ASSERT_TRUE(Until([&] { return form_.按钮7().Text() == Gbk("暂停"); }));
  bar_->OnProgressChosen(300);
  // ">=" because playback keeps advancing after the seek.
  ASSERT_TRUE(Until([&] { return form_.滑块条1().Value() >= 300; }));
  EXPECT_EQ(tv_->SeekTarget(), 300);
  bar_->OnVolumeChosen(64);
  ASSERT_TRUE(Until([&] { return tv_->Volume() == 64; }));
  bar_->OnStopClicked();
  ASSERT_TRUE(Until([&] { return form_.标签14().Text().find(Gbk("已停止")) != std::string::npos; }));
  // 停止 is disabled right after the stop, while 暂停 stays enabled until the session ends.
  EXPECT_FALSE(form_.按钮8().IsEnabled());
  ASSERT_TRUE(Until([&] { return !form_.按钮7().IsEnabled(); })) << "the session ends after the stop";
  // The uuid of the renderer cast to is remembered in the settings.
  EXPECT_EQ(settings_->LastRenderer(), "uuid:tv");
}

TEST_F(CastBarTest, TheNextEpisodeFollowsByItself) {
  struct Row {
    const char* name;
    bool acceptsNext;
    int setUris;  // SetAVTransportURI sent: the first cast's, and one more without SetNext
  };
  // Each row opens a fresh controller and bar; a 2 s duration makes every episode end quickly.
  for (const Row& row : {Row{"the renderer takes the next address ahead", true, 1},
                         Row{"it does not: the next episode is cast after the end", false, 2}}) {
    SCOPED_TRACE(row.name);
    // Messages pile up across rows on the same form, so the row counts from what was already
    // there.
    const std::size_t messages = form_.Messages().size();
    Open({.durationS = 2, .acceptsNext = row.acceptsNext});
    casts_->OnCastClicked();
    ASSERT_TRUE(Until([&] { return form_.组合框1().CurrentIndex() == 1; }));
    EXPECT_EQ(form_.编辑框3().Text(), Address(2)) << "the address boxes follow the selection";
    ASSERT_TRUE(Until([&] { return tv_->CurrentUri() == Address(2) && tv_->State() == "PLAYING"; }));
    ASSERT_TRUE(Until([&] { return form_.标签14().Text().find(Gbk("第 2 集")) != std::string::npos; }));
    EXPECT_EQ(SetUris(), row.setUris);
    EXPECT_EQ(form_.Messages().size(), messages + 1) << "no box for the next episode";
    // And on to the third, the last.
    ASSERT_TRUE(Until([&] { return form_.组合框1().CurrentIndex() == 2; }));
    ASSERT_TRUE(Until([&] { return form_.标签14().Text().find(Gbk("播放结束 第 3 集")) != std::string::npos; }));
    EXPECT_EQ(form_.组合框1().CurrentIndex(), 2);
    // The controller, bar, device box and registry are cleared so the next row's Open lists its
    // renderer again as index 1 and item 0.
    TearDown();
    casts_.reset();
    bar_.reset();
    form_.组合框2().ClearItems();
    registry_.devices.Clear();
  }
}

TEST_F(CastBarTest, WithoutAutomaticNextTheEndIsTheEnd) {
  Open({.durationS = 2});
  // The test calls the toggle handler itself after unchecking the box.
  form_.选择框1().SetChecked(false);
  bar_->OnAutoNextToggled(false);
  // A fresh UserSettings read from the same file shows the choice was saved.
  EXPECT_FALSE(UserSettings(UserSettings::DefaultFile()).AutoNext()) << "remembered";
  casts_->OnCastClicked();
  ASSERT_TRUE(Until([&] { return form_.标签14().Text().find(Gbk("播放结束")) != std::string::npos; }));
  // For one second, the selection must not move past the first episode and no second
  // SetAVTransportURI may be sent.
  EXPECT_TRUE(StaysFalse([&] {
    form_.RunPostedTasks();
    return form_.组合框1().CurrentIndex() != 0 || SetUris() != 1;
  }, 1000));
}

TEST_F(CastBarTest, TheRendererUsedLastIsSelectedWhenListedUnlessTheUserChoseAnother) {
  // The remembered renderer is set before the bar exists.
  settings_->SetLastRenderer("uuid:b");
  OwnedRegistry registry;
  for (const char* uuid : {"uuid:a", "uuid:b"}) {
    registry.devices.Append(KeyValueTable::FromArguments({"uuid", uuid, "name", uuid}));
  }
  // Lists the devices one at a time, as a discovery pass would: each item is added, then
  // OnDeviceListed runs. The first item becomes current, as in a freshly filled box.
  auto list = [&](CastBar& bar) {
    form_.组合框2().ClearItems();
    for (int index = 1; index <= 2; ++index) {
      form_.组合框2().AddItem(registry.Name(index), index);
      if (index == 1) form_.组合框2().SetCurrentIndex(0);
      bar.OnDeviceListed(registry.View(), index);
      form_.RunPostedTasks();
    }
  };
  CastController casts(form_, registry.View(), Fast(), nullptr);
  CastBar bar(form_, casts, settings_);
  bar.Attach();
  list(bar);
  // Index 1 is uuid:b, the renderer remembered as used last.
  EXPECT_EQ(form_.组合框2().CurrentIndex(), 1) << "selected again when listed";
  form_.组合框2().SetCurrentIndex(0);
  // The user's pick of item 0 is reported to the bar before the box is filled again.
  bar.OnDeviceChosen();
  list(bar);  // a Refresh
  EXPECT_EQ(form_.组合框2().CurrentIndex(), 0) << "the user's choice stands";
  // There is no fixture controller here, so this one is shut down explicitly.
  casts.Shutdown();
}

}  // namespace
}  // namespace mm::test
