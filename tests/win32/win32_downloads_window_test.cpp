// The downloads through the real Win32 windows, under Wine: 下载本集 queues the episode in the
// file address box under its name and shows the downloads window, the same episode twice is one
// row, 下载全部集数 queues the title's episodes in order, the window's buttons follow the row the
// user chooses, closing the program with downloads unfinished asks first, and the list is read
// through the list view's own messages and MSAA. The origin is a local server whose files come
// slowly, so a download stays unfinished while the test looks.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "program/download_words.h"
#include "program/downloads_panel.h"
#include "support/recording_desktop.h"
#include "support/episode_title.h"
#include "support/recording_server.h"
#include "support/scoped_program_directory.h"
#include "support/temporary_directory.h"
#include "support/worker_probe.h"
#include "title/episode_list.h"
#include "util/encoding.h"
#include "win32/handles.h"
#include "win32/message_box.h"
#include "win32/wide_text.h"
#include "win32/win32_application.h"
#include "win32/window_driver.h"

namespace mm::win {
namespace {

std::wstring CellOf(HWND list, int item, int column) {
  wchar_t text[256] = {};
  ListView_GetItemText(list, item, column, text, static_cast<int>(std::size(text)));
  return text;
}

// What MSAA gives a screen reader as the control's name.
std::wstring AccessibleName(HWND hwnd) {
  ComPtr<IAccessible> accessible;
  if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(accessible.Out())))) {
    return L"(none)";
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  accessible->get_accName(self, &text);
  std::wstring name = text ? text : L"";
  SysFreeString(text);
  return name;
}

class Win32DownloadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrepareWindowThread(); }

  void SetUp() override {
    SetInformationHook([this](const std::string& text) { messages_.push_back(text); });
    SetQuestionHook([this](const std::string& text) {
      questions_.push_back(text);
      return answer_;
    });
    // Each episode trickles: a download is still running while the test looks at it.
    origin_.SetFallback([](const test::RecordedRequest&) {
      test::CannedResponse slow;
      slow.headers = {{"Content-Type", "video/mp4"}};
      slow.body = std::string(4096, 'v');
      slow.byteDelayMs = 20;
      return slow;
    });
    // The files land in a folder of the test, not in the Videos folder of Wine's user.
    UserSettings(UserSettings::DefaultFile()).SetDownloadFolder(folder_.Path());
    app_ = std::make_unique<Application>(probe_.Worker(), std::make_unique<test::RecordingDesktop>(),
                                         DiscoveryOptions{}, CastTimings{}, folder_.Path() / "state");
    app_->ShowWindow();
    Pump(50);
  }
  void TearDown() override {
    app_.reset();
    origin_.Stop();
    SetInformationHook({});
    SetQuestionHook({});
  }

  void Pump(int milliseconds) { app_->Thread().ServeQueue(milliseconds); }
  bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    return win::PumpUntil(app_->Thread(), done, limitMs);
  }
  void Click(HWND button) { win::Click(app_->Thread(), button); }
  std::string Episode(int n) { return origin_.Url("/" + std::to_string(n) + ".mp4"); }
  // A title of `count` episodes in the result list, its episodes loaded, the first chosen.
  void ShowTitle(int count) {
    test::ShowEpisodeTitle(programDirectory_, origin_.Url(""), F(), app_->Core().Title(), Gbk("片"), count,
                           [this](int n) { return Episode(n); });
  }
  // The user picks episode `n` in the episode box.
  void ChooseEpisode(int n) {
    HWND episodes = W().组合框1.hwnd();
    SendMessageW(episodes, CB_SETCURSEL, static_cast<WPARAM>(n - 1), 0);
    SendMessageW(W().hwnd(), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(episodes));
  }
  // 下载本集, and the downloads window up.
  void DownloadEpisode() {
    Click(W().按钮6.hwnd());
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(D().hwnd()); }));
  }
  std::vector<std::wstring> RowNames() {
    std::vector<std::wstring> names;
    HWND list = D().list.hwnd();
    for (int item = 0; item < ListView_GetItemCount(list); ++item) names.push_back(CellOf(list, item, 0));
    return names;
  }
  // The user chooses row `item` of the list, or none (-1), as a click does.
  void UserChooses(int item) {
    HWND list = D().list.hwnd();
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    if (item >= 0) ListView_SetItemState(list, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Pump(10);
  }

  MainWindow& W() { return app_->Window(); }
  DownloadsWindow& D() { return app_->Downloads(); }
  MainForm& F() { return app_->Form(); }

  test::ScopedProgramDirectory programDirectory_;  // the site's configuration, the user's folders
  test::TemporaryDirectory folder_;
  test::RecordingServer origin_;
  test::WorkerProbe probe_;
  std::vector<std::string> messages_, questions_;
  bool answer_ = true;
  std::unique_ptr<Application> app_;
};

TEST_F(Win32DownloadsTest, DownloadEpisodeQueuesTheChosenEpisodeUnderItsNameOnce) {
  EXPECT_EQ(TextOf(W().按钮6.hwnd()), L"下载本集");
  EXPECT_FALSE(IsWindowVisible(D().hwnd())) << "the downloads window waits until there is something to show";
  ShowTitle(12);
  ChooseEpisode(3);
  DownloadEpisode();
  EXPECT_EQ(TextOf(D().hwnd()), L"下载 - 木棉");
  EXPECT_EQ(RowNames(), std::vector<std::wstring>{L"片 第03集"});
  EXPECT_NE(D().ChosenRow(), 0u) << "the new row is the chosen one";
  EXPECT_EQ(ListView_GetNextItem(D().list.hwnd(), -1, LVNI_SELECTED), 0);
  // The same episode again: its row is shown, nothing is queued twice.
  Click(W().按钮6.hwnd());
  Pump(50);
  EXPECT_EQ(RowNames().size(), 1u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Win32DownloadsTest, AnAddressThatCannotBeDownloadedGivesTheMessage) {
  for (const wchar_t* address : {L"", L"ftp://127.0.0.1/a.mp4", L"file:///C:/windows/win.ini", L"  "}) {
    SCOPED_TRACE(FromWide(address));
    messages_.clear();
    SetWindowTextW(W().编辑框3.hwnd(), address);
    Click(W().按钮6.hwnd());
    EXPECT_EQ(messages_, std::vector<std::string>{Gbk("没有可下载的地址")});
  }
  EXPECT_FALSE(IsWindowVisible(D().hwnd()));
  EXPECT_EQ(ListView_GetItemCount(D().list.hwnd()), 0);
}

TEST_F(Win32DownloadsTest, DownloadAllQueuesTheEpisodesNotListedYetInOrder) {
  ShowTitle(3);
  ChooseEpisode(2);
  DownloadEpisode();
  Click(D().downloadAllButton.hwnd());
  EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"片 第2集", L"片 第1集", L"片 第3集"}));
  EXPECT_EQ(D().ChosenRow(), app_->Core().DownloadEngine().Rows().front().id) << "the chosen row stays chosen";
}

TEST_F(Win32DownloadsTest, TheButtonsFollowTheChosenRowAndTheTotalsLineCounts) {
  ShowTitle(2);
  DownloadEpisode();
  EXPECT_TRUE(IsWindowEnabled(D().pauseButton.hwnd()));
  EXPECT_TRUE(IsWindowEnabled(D().cancelButton.hwnd()));
  EXPECT_FALSE(IsWindowEnabled(D().retryButton.hwnd()));
  // No row chosen: nothing to pause or cancel; the row again: they come back.
  UserChooses(-1);
  EXPECT_FALSE(IsWindowEnabled(D().pauseButton.hwnd()));
  EXPECT_FALSE(IsWindowEnabled(D().cancelButton.hwnd()));
  UserChooses(0);
  EXPECT_TRUE(IsWindowEnabled(D().pauseButton.hwnd()));

  Click(D().pauseButton.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return TextOf(D().pauseButton.hwnd()) == L"继续"; }));
  EXPECT_EQ(TextOf(D().totals.hwnd()).rfind(L"1 个下载，0 个进行中", 0), 0u) << FromWide(TextOf(D().totals.hwnd()));
  EXPECT_EQ(CellOf(D().list.hwnd(), 0, static_cast<int>(DownloadColumn::State)), L"已暂停");
  Click(D().pauseButton.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return TextOf(D().pauseButton.hwnd()) == L"暂停"; }));
  // 取消 asks; 否 keeps the row, 是 takes it away.
  answer_ = false;
  Click(D().cancelButton.hwnd());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], Gbk("取消下载“片 第1集”并删除已下载的部分吗？"));
  EXPECT_EQ(RowNames().size(), 1u);
  answer_ = true;
  Click(D().cancelButton.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return RowNames().empty(); }));
  EXPECT_FALSE(IsWindowEnabled(D().pauseButton.hwnd()));
  EXPECT_FALSE(IsWindowEnabled(D().cancelButton.hwnd()));
}

TEST_F(Win32DownloadsTest, ClosingWithDownloadsUnfinishedAsksFirst) {
  // Nothing unfinished: no question.
  EXPECT_TRUE(W().events.closeRequested());
  EXPECT_TRUE(questions_.empty());
  ShowTitle(2);
  DownloadEpisode();
  answer_ = false;
  SendMessageW(W().hwnd(), WM_CLOSE, 0, 0);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], Gbk("有 1 个下载未完成，下次启动时继续。现在退出吗？"));
  EXPECT_TRUE(IsWindow(W().hwnd()) && IsWindowVisible(W().hwnd())) << "否 keeps the window open";
  answer_ = true;
  HWND main = W().hwnd();
  SendMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(main));
}

TEST_F(Win32DownloadsTest, ClosingTheDownloadsWindowHidesItAndKeepsItsPlace) {
  ShowTitle(2);
  DownloadEpisode();
  HWND downloads = D().hwnd();
  SetWindowPos(downloads, nullptr, 140, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const WindowPlace place = D().Place();
  SendMessageW(downloads, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(downloads)) << "one instance: closing hides it";
  EXPECT_FALSE(IsWindowVisible(downloads));
  EXPECT_EQ(UserSettings(UserSettings::DefaultFile()).DownloadsWindow(), PlaceText(place));
  EXPECT_EQ(place.left, 140);
  EXPECT_EQ(place.top, 90);
  RECT client{};
  GetClientRect(downloads, &client);
  EXPECT_EQ(place.width, client.right);
  EXPECT_EQ(place.height, client.bottom);
  // Escape closes it too.
  DownloadEpisode();
  SendMessageW(downloads, WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(IsWindowVisible(downloads));
}

// A window of its own (not the program's), placed the first time it is presented.
TEST(Win32DownloadsWindow, TheFirstPresentPlacesTheWindowAtTheKeptPlace) {
  struct Case {
    const char* name;
    WindowPlace kept;
    bool placeKept;  // else only the size
  };
  const Case cases[] = {
      {"on_the_screen", {60, 70, 720, 300}, true},
      {"on_a_screen_that_is_gone", {-30000, -30000, 760, 320}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadsWindow window;
    window.Present(c.kept);
    ASSERT_TRUE(IsWindowVisible(window.hwnd()));
    const WindowPlace shown = window.Place();
    EXPECT_EQ(shown.width, c.kept.width);
    EXPECT_EQ(shown.height, c.kept.height);
    EXPECT_EQ(shown.left == c.kept.left && shown.top == c.kept.top, c.placeKept);
    // Later presents leave the window where the user put it.
    SetWindowPos(window.hwnd(), nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    window.Present(c.kept);
    EXPECT_EQ(window.Place().left, 200);
  }
}

// The controls are laid out for the window's size: the list takes what the buttons leave.
TEST(Win32DownloadsWindow, TheControlsFollowTheWindowsSize) {
  DownloadsWindow window;
  for (const WindowPlace size : {WindowPlace{50, 50, 720, 260}, WindowPlace{50, 50, 1000, 600}}) {
    SCOPED_TRACE(size.width);
    const RECT outer = OuterRect(size.width, size.height, WS_OVERLAPPEDWINDOW, WS_EX_CONTROLPARENT, window.Dpi());
    SetWindowPos(window.hwnd(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const auto placeOf = [&](HWND control) {
      RECT rect{};
      GetWindowRect(control, &rect);
      MapWindowPoints(nullptr, window.hwnd(), reinterpret_cast<POINT*>(&rect), 2);
      return rect;
    };
    const RECT list = placeOf(window.list.hwnd()), pause = placeOf(window.pauseButton.hwnd()),
               folder = placeOf(window.changeFolderButton.hwnd()), clear = placeOf(window.clearButton.hwnd()),
               all = placeOf(window.downloadAllButton.hwnd()), totals = placeOf(window.totals.hwnd());
    EXPECT_EQ(list.right, size.width - 8);
    EXPECT_EQ(folder.right, size.width - 8);
    EXPECT_EQ(totals.bottom, size.height - 8);
    EXPECT_LT(list.bottom, pause.top);
    EXPECT_LT(pause.bottom, totals.top);
    EXPECT_LT(clear.right, all.left) << "the two groups of buttons do not meet";
  }
}

TEST_F(Win32DownloadsTest, AScreenReaderReadsTheListRowByRowAndNamesEveryControl) {
  ShowTitle(2);
  DownloadEpisode();
  HWND list = D().list.hwnd();
  EXPECT_EQ(AccessibleName(list), L"下载列表");
  HWND header = ListView_GetHeader(list);
  ASSERT_EQ(Header_GetItemCount(header), static_cast<int>(DownloadColumn::Count));
  for (int c = 0; c < static_cast<int>(DownloadColumn::Count); ++c) {
    wchar_t text[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 64;
    ListView_GetColumn(list, c, &column);
    EXPECT_EQ(FromWide(text), DownloadColumnHeader(static_cast<DownloadColumn>(c))) << c;
  }
  ASSERT_EQ(ListView_GetItemCount(list), 1);
  EXPECT_EQ(CellOf(list, 0, 0), L"片 第1集");
  EXPECT_TRUE(PumpUntil([&] { return CellOf(list, 0, 1) == L"下载中"; })) << FromWide(CellOf(list, 0, 1));
  // Paused, the row holds still: every cell says what the words of its row say.
  Click(D().pauseButton.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return CellOf(list, 0, 1) == L"已暂停"; }));
  Pump(200);
  const download::DownloadRow row = app_->Core().DownloadEngine().Rows().at(0);
  for (int c = 0; c < static_cast<int>(DownloadColumn::Count); ++c) {
    EXPECT_EQ(FromWide(CellOf(list, 0, c)), DownloadCellText(row, static_cast<DownloadColumn>(c))) << c;
  }
  for (Button* button : {&D().pauseButton, &D().cancelButton, &D().retryButton, &D().openFolderButton,
                         &D().clearButton, &D().downloadAllButton, &D().changeFolderButton}) {
    EXPECT_EQ(AccessibleName(button->hwnd()), TextOf(button->hwnd()));
    EXPECT_FALSE(TextOf(button->hwnd()).empty());
  }
  const DWORD extended = ListView_GetExtendedListViewStyle(list);
  EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & LVS_SINGLESEL);
}

// The progress cell as a plain bar (themes off): the done part in the selection colour, the
// rest in the window's, a frame round it, whatever the text over it.
TEST(Win32ProgressBar, ThePlainBarFillsItsDonePart) {
  struct Case {
    const char* name;
    double fraction;
    double doneUpTo;  // the filled share of the inside
  };
  const Case cases[] = {{"none", 0.0, 0.0}, {"a_third", 1.0 / 3, 1.0 / 3}, {"all", 1.0, 1.0}, {"beyond", 1.7, 1.0}};
  constexpr int kWidth = 200, kHeight = 18;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    UniqueBitmap bitmap(CreateCompatibleBitmap(screen, kWidth, kHeight));
    const HGDIOBJ previous = SelectObject(dc, bitmap.get());
    DrawProgressBar(dc, nullptr, RECT{0, 0, kWidth, kHeight}, c.fraction, L"");
    const int doneRight = 1 + static_cast<int>((kWidth - 2) * c.doneUpTo);
    if (doneRight > 3) {
      EXPECT_EQ(GetPixel(dc, doneRight - 2, kHeight / 2), GetSysColor(COLOR_HIGHLIGHT));
    }
    if (doneRight < kWidth - 3) {
      EXPECT_EQ(GetPixel(dc, doneRight + 2, kHeight / 2), GetSysColor(COLOR_WINDOW));
    }
    EXPECT_EQ(GetPixel(dc, 0, kHeight / 2), GetSysColor(COLOR_BTNSHADOW));
    SelectObject(dc, previous);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }
}

// In the list, the progress column is drawn as a bar: the cell's left part differs from its
// right part at the same height, which a cell of text alone never does.
TEST(Win32ProgressBar, TheListDrawsTheProgressColumnAsABar) {
  DownloadsWindow window;
  window.Present({});
  download::DownloadRow row;
  row.id = 7;
  row.name = Gbk("片 第1集");
  row.state = download::DownloadState::Running;
  row.doneUnits = 1;
  row.totalUnits = 2;
  window.ShowRows({row});
  HWND list = window.list.hwnd();
  RECT cell{};
  ListView_GetSubItemRect(list, 0, static_cast<int>(DownloadColumn::Progress), LVIR_BOUNDS, &cell);
  EXPECT_GE(cell.bottom - cell.top, Scaled(22, window.Dpi())) << "room for the bar and its text";
  RECT box{};
  GetClientRect(list, &box);
  HDC screen = GetDC(list);
  HDC dc = CreateCompatibleDC(screen);
  UniqueBitmap bitmap(CreateCompatibleBitmap(screen, box.right, box.bottom));
  const HGDIOBJ previous = SelectObject(dc, bitmap.get());
  SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  const int y = cell.top + 5;  // above the centred text
  const COLORREF done = GetPixel(dc, cell.left + (cell.right - cell.left) / 8, y);
  const COLORREF left = GetPixel(dc, cell.right - (cell.right - cell.left) / 8, y);
  SelectObject(dc, previous);
  DeleteDC(dc);
  ReleaseDC(list, screen);
  EXPECT_NE(done, left);
  EXPECT_EQ(CellOf(list, 0, static_cast<int>(DownloadColumn::Progress)), ToWide(DownloadCellText(row, DownloadColumn::Progress)));
}

}  // namespace
}  // namespace mm::win
