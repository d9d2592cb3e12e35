// The cast bar of the Win32 window in-process, under Wine: its controls come to life with a
// cast, the trackbars act from the keyboard, from an assistive tool's TBM_SETPOS (at once) and
// from a drag (when the thumb is let go), 暂停 reads 继续 while paused, and what follows a cast
// by itself shows in the window: the next episode, going on where an address stopped, the
// renderer used last. The renderer is the stand-in with a transport state machine, found by
// discovery as a TV is.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/longest_cast_statuses.h"
#include "support/recording_desktop.h"
#include "support/scoped_program_directory.h"
#include "support/scoped_user_directories.h"
#include "support/ssdp_peer.h"
#include "support/stand_in_renderer.h"
#include "support/worker_probe.h"
#include "title/episode_list.h"
#include "util/encoding.h"
#include "win32/message_box.h"
#include "win32/wide_text.h"
#include "win32/win32_application.h"
#include "win32/window_driver.h"

namespace mm::win {
namespace {

CastTimings Fast() {
  return {.confirmIntervalMs = 50, .neverPlayedMs = 400, .transitioningLimitMs = 800, .pollIntervalMs = 100,
          .idleAfterStopMs = 500, .pollTimeoutMs = 300, .castTimeoutMs = 2000, .resumeNoteMs = 1500};
}

std::string Address(int n) { return "http://127.0.0.1:1/" + std::to_string(n) + ".mp4"; }

class Win32CastBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrepareWindowThread(); }
  void SetUp() override { SetInformationHook([this](const std::string& text) { messages_.push_back(text); }); }
  void TearDown() override {
    app_.reset();
    peers_.clear();
    SetInformationHook({});
  }
  test::StandInRenderer& AddRenderer(test::StandInBehaviour behaviour, const std::string& name, const std::string& uuid) {
    renderers_.push_back(std::make_unique<test::StandInRenderer>(behaviour, name));
    peers_.push_back(
        std::make_unique<test::SsdpPeer>(port_, renderers_.back()->Location(), "uuid:" + uuid + "::upnp:rootdevice"));
    return *renderers_.back();
  }
  void Open(int devices = 1) {
    app_ = std::make_unique<Application>(probe_.Worker(), std::make_unique<test::RecordingDesktop>(),
                                         DiscoveryOptions{.port = port_}, Fast());
    app_->ShowWindow();
    ASSERT_TRUE(PumpUntil([&] { return SendMessageW(W().组合框2.hwnd(), CB_GETCOUNT, 0, 0) == devices; }, 8000));
  }
  void ShowTitle() {
    mm::ListView& list = F().超级列表框1();
    const int row = list.AppendRow();
    list.SetCell(row, 0, Gbk("片"));
    list.SelectRow(row);
    ResetEpisodes(F());
    ASSERT_EQ(LoadEpisodes(F(), Gbk("第01集$u1#第02集$u2#第03集$u3$$$第01集$") + Address(1) + Gbk("#第02集$") + Address(2) +
                                    Gbk("#第03集$") + Address(3)),
              3);
  }
  void Click(HWND button) { win::Click(app_->Thread(), button); }
  void CastAndWaitUntilPlaying() {
    Click(W().按钮5.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }));
    ASSERT_EQ(messages_.back(), Gbk("片投屏完成"));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(W().滑块条1.hwnd()) && W().滑块条1.Maximum() > 0; }));
  }
  std::wstring Status() { return TextOf(W().标签14.hwnd()); }
  void Pump(int milliseconds) { app_->Thread().ServeQueue(milliseconds); }
  bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    return win::PumpUntil(app_->Thread(), done, limitMs);
  }
  MainWindow& W() { return app_->Window(); }
  MainForm& F() { return app_->Form(); }

  test::ScopedProgramDirectory programDirectory_;
  test::ScopedUserDirectories userDirectories_;
  int port_ = test::SsdpTestPort();
  std::vector<std::unique_ptr<test::StandInRenderer>> renderers_;
  std::vector<std::unique_ptr<test::SsdpPeer>> peers_;
  test::WorkerProbe probe_;
  std::vector<std::string> messages_;
  std::unique_ptr<Application> app_;
};

TEST_F(Win32CastBarTest, TheBarComesToLifeWithACastAndItsControlsActOnTheRenderer) {
  test::StandInRenderer& tv = AddRenderer({.durationS = 600}, "客厅电视", "tv");
  Open();
  const HWND bar[] = {W().滑块条1.hwnd(), W().按钮7.hwnd(), W().按钮8.hwnd(), W().滑块条2.hwnd()};
  for (HWND control : bar) EXPECT_FALSE(IsWindowEnabled(control));
  EXPECT_EQ(Status(), L"未投屏");
  ShowTitle();
  CastAndWaitUntilPlaying();
  for (HWND control : bar) EXPECT_TRUE(IsWindowEnabled(control));
  EXPECT_EQ(Status().rfind(L"客厅电视：正在播放 第 1 集\n00:00:", 0), 0u) << FromWide(Status());
  EXPECT_EQ(W().滑块条2.Value(), 30);
  // Tab runs on from 按钮6 through the bar.
  HWND at = W().按钮6.hwnd();
  const HWND order[] = {W().滑块条1.hwnd(), W().按钮7.hwnd(), W().按钮8.hwnd(), W().滑块条2.hwnd(), W().选择框1.hwnd()};
  for (HWND expected : order) {
    at = GetNextDlgTabItem(W().hwnd(), at, FALSE);
    EXPECT_EQ(at, expected);
  }

  Click(W().按钮7.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return TextOf(W().按钮7.hwnd()) == L"继续"; }));
  EXPECT_EQ(tv.State(), "PAUSED_PLAYBACK");
  Click(W().按钮7.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return TextOf(W().按钮7.hwnd()) == L"暂停"; }));
  EXPECT_EQ(tv.State(), "PLAYING");

  // The volume from the keyboard, at once, key by key.
  SetFocus(W().滑块条2.hwnd());
  SendMessageW(W().滑块条2.hwnd(), WM_KEYDOWN, VK_RIGHT, 1);
  ASSERT_TRUE(PumpUntil([&] { return tv.Volume() == 31; }));
  SendMessageW(W().滑块条2.hwnd(), WM_KEYDOWN, VK_NEXT, 1);  // Page Down: towards the end
  ASSERT_TRUE(PumpUntil([&] { return tv.Volume() == 41; }));
  // An assistive tool sets the position.
  SendMessageW(W().滑块条2.hwnd(), TBM_SETPOS, TRUE, 70);
  ASSERT_TRUE(PumpUntil([&] { return tv.Volume() == 70; }));
  SendMessageW(W().滑块条1.hwnd(), TBM_SETPOS, TRUE, 200);
  ASSERT_TRUE(PumpUntil([&] { return tv.SeekTarget() == 200; }));

  // A drag seeks only when the thumb is let go, and polls leave the thumb alone meanwhile.
  HWND slider = W().滑块条1.hwnd();
  RECT thumb;
  SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
  SendMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 30, y));
  ASSERT_TRUE(W().滑块条1.IsDragging());
  const int dragged = W().滑块条1.Value();
  EXPECT_GT(dragged, 220);
  Pump(400);  // several polls
  EXPECT_EQ(tv.SeekTarget(), 200) << "no seek during the drag";
  EXPECT_EQ(W().滑块条1.Value(), dragged) << "a poll moved the thumb under the mouse";
  SendMessageW(slider, WM_LBUTTONUP, 0, MAKELPARAM(x + 30, y));
  ASSERT_TRUE(PumpUntil([&] { return tv.SeekTarget() == dragged; }));

  Click(W().按钮8.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return Status().find(L"已停止") != std::wstring::npos; }));
  EXPECT_EQ(tv.State(), "STOPPED");
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowEnabled(W().按钮7.hwnd()); })) << "the session ends after the stop";
}

// What a screen reader announces for the bar's controls (MSAA names).
TEST_F(Win32CastBarTest, TheBarsControlsCarryTheirNamesForScreenReaders) {
  Open(0);
  const std::pair<HWND, const wchar_t*> named[] = {{W().滑块条1.hwnd(), L"播放进度"}, {W().滑块条2.hwnd(), L"音量"},
                                                   {W().按钮7.hwnd(), L"暂停"},       {W().按钮8.hwnd(), L"停止"},
                                                   {W().选择框1.hwnd(), L"自动下一集"}};
  for (const auto& [hwnd, name] : named) {
    IAccessible* accessible = nullptr;
    ASSERT_TRUE(SUCCEEDED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                     reinterpret_cast<void**>(&accessible))));
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    EXPECT_TRUE(SUCCEEDED(accessible->get_accName(self, &text)));
    EXPECT_EQ(std::wstring(text ? text : L""), name);
    SysFreeString(text);
    accessible->Release();
  }
}

// The longest statuses a cast shows are read whole, not cut at the label's edge: the room the
// label's own font needs for their lines is within the label.
TEST_F(Win32CastBarTest, TheLongestStatusesFitTheLabelWhole) {
  Open(0);
  HWND label = W().标签14.hwnd();
  RECT client{};
  GetClientRect(label, &client);
  HDC dc = GetDC(label);
  const HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  for (const std::string& status : test::LongestCastStatuses()) {
    SCOPED_TRACE(AnsiToUtf8(status));
    F().标签14().SetText(status);
    const std::wstring shown = Status();
    RECT needed{0, 0, client.right, 0};
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &needed,
              DT_CALCRECT | DT_EDITCONTROL | DT_NOPREFIX);
    EXPECT_LE(needed.bottom, client.bottom);
    EXPECT_LE(needed.right, client.right);
  }
  SelectObject(dc, before);
  ReleaseDC(label, dc);
}

TEST_F(Win32CastBarTest, TheNextEpisodeIsSelectedAndCastByItself) {
  test::StandInRenderer& tv = AddRenderer({.durationS = 2, .acceptsNext = false}, "TV", "tv");
  Open();
  ShowTitle();
  CastAndWaitUntilPlaying();
  ASSERT_TRUE(PumpUntil([&] { return SendMessageW(W().组合框1.hwnd(), CB_GETCURSEL, 0, 0) == 1; }));
  EXPECT_EQ(F().编辑框3().Text(), Address(2)) << "the address boxes follow";
  ASSERT_TRUE(PumpUntil([&] { return tv.CurrentUri() == Address(2) && Status().find(L"正在播放 第 2 集") != std::wstring::npos; }));
  EXPECT_EQ(messages_.size(), 1u) << "no box when the next episode plays";
  // Turned off, the end of the second is the end.
  Click(W().选择框1.hwnd());
  EXPECT_EQ(SendMessageW(W().选择框1.hwnd(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  ASSERT_TRUE(PumpUntil([&] { return Status().find(L"播放结束 第 2 集") != std::wstring::npos; }));
  Pump(500);
  EXPECT_EQ(SendMessageW(W().组合框1.hwnd(), CB_GETCURSEL, 0, 0), 1);
  EXPECT_FALSE(UserSettings(UserSettings::DefaultFile()).AutoNext()) << "remembered";
}

TEST_F(Win32CastBarTest, ACastGoesOnWhereTheAddressStopped) {
  ResumeStore(ResumeStore::DefaultFile()).Remember(Address(1), 40);
  test::StandInRenderer& tv = AddRenderer({.durationS = 600}, "TV", "tv");
  Open();
  ShowTitle();
  CastAndWaitUntilPlaying();
  ASSERT_TRUE(PumpUntil([&] { return Status().find(L"从 00:00:40 继续") != std::wstring::npos; })) << FromWide(Status());
  EXPECT_EQ(tv.SeekTarget(), 40);
}

TEST_F(Win32CastBarTest, TheRendererUsedLastIsSelectedWhenListed) {
  AddRenderer({}, "A", "a");
  AddRenderer({}, "B", "b");
  UserSettings(UserSettings::DefaultFile()).SetLastRenderer("b");
  Open(2);
  ASSERT_TRUE(PumpUntil([&] { return F().组合框2().Text() == "B"; }, 3000));
}

}  // namespace
}  // namespace mm::win
