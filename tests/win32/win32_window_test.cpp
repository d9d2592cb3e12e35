// The Win32 window in-process, under Wine on the build machine: the real Application with a
// stand-in search worker and desktop. Controls are driven with the messages a user's input
// makes, and read back through the form and the native controls.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <wincodec.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "form/window_title.h"
#include "http/abort_signal.h"
#include "search/search_worker.h"
#include "util/encoding.h"
#include "win32/handles.h"
#include "win32/message_box.h"
#include "win32/picture.h"
#include "win32/wide_text.h"
#include "win32/win32_application.h"
#include "win32/window_driver.h"
#include "support/clipboard_holder.h"
#include "support/recording_desktop.h"
#include "support/scoped_program_directory.h"
#include "support/scoped_user_directories.h"
#include "support/three_site_search.h"
#include "support/worker_probe.h"

namespace mm::win {
namespace {

// Every window of the run keeps its settings and resume positions in folders of its own.
class UserFoldersOfTheRun : public ::testing::Environment {
 public:
  // Runs once before the first test of the run and is undone after the last, so every Application
  // the tests build, including the ones rebuilt inside a test, uses the same set of folders.
  void SetUp() override { folders_ = std::make_unique<test::ScopedUserDirectories>(); }
  void TearDown() override { folders_.reset(); }

 private:
  // Owns the folders for the whole run; empty before SetUp and after TearDown.
  std::unique_ptr<test::ScopedUserDirectories> folders_;
};
::testing::Environment* const kUserFolders = ::testing::AddGlobalTestEnvironment(new UserFoldersOfTheRun);

using test::RecordingDesktop;
using test::WorkerProbe;

// Each test gets a fresh Application, shown and served for a moment, built on probe_'s worker and
// on a RecordingDesktop the test can inspect through desktop_.
class Win32WindowTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before the SetUp of its first test.
  static void SetUpTestSuite() { PrepareWindowThread(); }

  // The hook is installed before the Application exists so that any information text raised while
  // it is built or shown already lands in messages_.
  void SetUp() override {
    SetInformationHook([this](const std::string& text) { messages_.push_back(text); });
    auto desktop = std::make_unique<RecordingDesktop>();
    // The raw pointer is taken before std::move empties the unique_ptr; it stays valid only while
    // app_ owns that desktop.
    desktop_ = desktop.get();
    app_ = std::make_unique<Application>(probe_.Worker(), std::move(desktop));
    app_->ShowWindow();
    // Gives the window thread 50 ms to handle what showing the window queued before the test
    // starts driving it.
    Pump(50);
  }
  // The Application goes first so that a text raised while it closes still finds the hook; the
  // hook is cleared afterwards because its lambda refers to this fixture.
  void TearDown() override {
    app_.reset();
    SetInformationHook({});
  }

  MainWindow& W() { return app_->Window(); }
  MainForm& F() { return app_->Form(); }

  void Pump(int milliseconds) { app_->Thread().ServeQueue(milliseconds); }
  // Serves the window thread until `done` holds; false after `limitMs` (a bound against a
  // hang, not a speed check).
  bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    // Qualified because the unqualified name would find this member function instead of the free
    // one.
    return win::PumpUntil(app_->Thread(), done, limitMs);
  }
  // Runs `work` on another thread while the window thread serves its queue.
  void OnWorker(const std::function<void()>& work) {
    // Atomic because the worker writes it while the window thread's predicate reads it.
    std::atomic<bool> finished{false};
    // The lambda refers to locals of this call; the join below ends the thread before they leave
    // scope.
    std::thread worker([&] {
      work();
      finished = true;
    });
    // EXPECT rather than ASSERT so that join always runs: an ASSERT would return early and destroy
    // a joinable std::thread, which calls std::terminate.
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
  }

  // A RECT is two POINTs, so mapping two points converts both corners from screen to the main
  // window's client coordinates; with the client origin at screen (58, 80) and a control at screen
  // (66, 88), the result starts at (8, 8).
  RECT ClientRectOf(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, W().hwnd(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  void Click(HWND button) { win::Click(app_->Thread(), button); }
  // Focus first, so the key goes to the control that would hold it under real input; lParam 1 is a
  // repeat count of one, and only the key-down is sent, with no key-up or character message.
  void PressKey(HWND target, WPARAM key) {
    SetFocus(target);
    MSG down{target, WM_KEYDOWN, key, 1, 0, {}};
    DispatchWindowMessage(down);
    // Serves the queue for 10 ms so that anything the key handler posted is handled before the
    // caller checks.
    Pump(10);
  }
  // A result row as the search leaves it; texts in UTF-8 here.
  int AddRow(const std::string& name, const std::string& playText, const std::string& director) {
    // Fills columns 0, 1, 3, 8 and 11 only, leaving the rest empty; every text passes through Gbk
    // before it reaches the list, and the new row's index is returned.
    mm::ListView& list = F().超级列表框1();
    const int row = list.AppendRow();
    list.SetCell(row, 0, Gbk(name));
    list.SetCell(row, 1, Gbk("甲站"));
    list.SetCell(row, 3, Gbk(director));
    list.SetCell(row, 8, Gbk("一段简介"));
    list.SetCell(row, 11, Gbk(playText));
    return row;
  }
  // The colour of the list's pixel at (x, y), as the list draws itself.
  COLORREF ListPixel(int x, int y) {
    // Renders the list into an off-screen bitmap of its client size with WM_PRINTCLIENT, so the
    // pixel read does not depend on what covers the list on screen.
    HWND list = W().超级列表框1.hwnd();
    RECT box;
    GetClientRect(list, &box);
    HDC screen = GetDC(list);
    HDC dc = CreateCompatibleDC(screen);
    UniqueBitmap bitmap(CreateCompatibleBitmap(screen, box.right, box.bottom));
    HGDIOBJ previous = SelectObject(dc, bitmap.get());
    // PRF_ERASEBKGND paints the background too, so a cell with no colour of its own reads as the
    // list's back colour.
    SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    const COLORREF color = GetPixel(dc, x, y);
    // The old bitmap is selected back before DeleteDC; UniqueBitmap then frees the bitmap at the
    // end of the function, once it is no longer selected into a DC.
    SelectObject(dc, previous);
    DeleteDC(dc);
    ReleaseDC(list, screen);
    return color;
  }

  // Declared before app_, so even without TearDown the Application is destroyed before the probe
  // whose worker it was handed.
  WorkerProbe probe_;
  // Not owning; points into the desktop app_ owns, and is null while the Application uses its own
  // desktop.
  RecordingDesktop* desktop_ = nullptr;
  // Every text passed to the information hook, in the order it arrived.
  std::vector<std::string> messages_;
  std::unique_ptr<Application> app_;
};

// The window's controls by their names on the window form.
WindowBase& Named(MainWindow& w, std::string_view name) {
  // A linear search by name over every control of the window, the same names that kControls uses.
  const std::pair<std::string_view, WindowBase*> all[] = {
      {"标签1", &w.标签1},   {"编辑框1", &w.编辑框1}, {"按钮1", &w.按钮1},   {"超级列表框1", &w.超级列表框1},
      {"图片框1", &w.图片框1}, {"标签2", &w.标签2},   {"标签7", &w.标签7},   {"标签3", &w.标签3},
      {"标签10", &w.标签10}, {"标签4", &w.标签4},   {"标签5", &w.标签5},   {"标签9", &w.标签9},
      {"标签11", &w.标签11}, {"编辑框2", &w.编辑框2}, {"按钮3", &w.按钮3},   {"标签12", &w.标签12},
      {"编辑框3", &w.编辑框3}, {"标签15", &w.标签15}, {"组合框3", &w.组合框3}, {"按钮2", &w.按钮2},   {"标签13", &w.标签13}, {"组合框1", &w.组合框1},
      {"标签6", &w.标签6},   {"组合框2", &w.组合框2}, {"按钮4", &w.按钮4},   {"按钮5", &w.按钮5},
      {"按钮6", &w.按钮6},   {"图片框2", &w.图片框2}, {"标签14", &w.标签14}, {"滑块条1", &w.滑块条1},
      {"按钮7", &w.按钮7},   {"按钮8", &w.按钮8},   {"滑块条2", &w.滑块条2}, {"选择框1", &w.选择框1}};
  for (const auto& [n, control] : all) {
    if (n == name) return *control;
  }
  // An unknown name records a non-fatal failure and still returns a real control, so the caller
  // goes on without dereferencing null.
  ADD_FAILURE() << "no control " << name;
  return w.按钮6;
}

// One row of the layout check: place is in the main window's client coordinates; a bottom of 0
// skips the bottom check and a null caption skips the text check.
struct ControlCase {
  const char* name;
  RECT place;  // left, top, right, bottom at 96 dpi
  const wchar_t* caption;
};

// Every control at its place with its design caption (the drop-down lists' windows are taller
// than their closed box, so only their left, top and width are compared).
const ControlCase kControls[] = {
    {"标签1", {8, 8, 64, 32}, L"影视名称"},
    {"编辑框1", {64, 8, 528, 32}, L""},
    {"按钮1", {536, 8, 624, 32}, L"搜  索"},
    {"超级列表框1", {8, 40, 424, 288}, nullptr},
    {"图片框1", {432, 40, 624, 288}, L""},
    {"标签2", {8, 296, 208, 320}, L"导演"},
    {"标签7", {216, 288, 416, 312}, L"时长"},
    {"标签3", {8, 320, 208, 344}, L"主演"},
    {"标签10", {232, 312, 624, 416}, L""},
    {"标签4", {8, 344, 208, 368}, L"类型"},
    {"标签5", {8, 368, 208, 392}, L"地区语言"},
    {"标签9", {8, 392, 208, 416}, L"备注"},
    {"标签11", {8, 424, 88, 448}, L"在线播放地址"},
    {"编辑框2", {88, 424, 536, 448}, L""},
    {"按钮3", {544, 424, 624, 448}, L"直接播放"},
    {"标签12", {8, 448, 80, 472}, L"文件播放地址"},
    {"编辑框3", {88, 448, 376, 472}, L""},
    {"标签15", {384, 448, 416, 472}, L"线路"},
    {"组合框3", {416, 450, 536, 0}, L""},
    {"按钮2", {544, 448, 624, 472}, L"复制地址"},
    {"标签13", {8, 480, 32, 500}, L"集数"},
    {"组合框1", {40, 480, 144, 0}, L""},
    {"标签6", {152, 480, 208, 504}, L"投屏设备"},
    {"组合框2", {208, 480, 360, 0}, L""},
    {"按钮4", {368, 478, 448, 502}, L"刷新设备"},
    {"按钮5", {456, 478, 536, 502}, L"投屏播放"},
    {"按钮6", {544, 478, 624, 502}, L"下载本集"},
    {"图片框2", {0, 40, 632, 512}, L""},
    // The cast bar, a row under the rest; a trackbar's text is its accessible name.
    {"标签14", {8, 512, 296, 544}, L"未投屏"},
    {"滑块条1", {300, 512, 388, 536}, L"播放进度"},
    {"按钮7", {392, 512, 436, 536}, L"暂停"},
    {"按钮8", {440, 512, 484, 536}, L"停止"},
    {"滑块条2", {488, 512, 540, 536}, L"音量"},
    {"选择框1", {544, 512, 624, 536}, L"自动下一集"},
};

TEST_F(Win32WindowTest, EveryControlHasItsPlaceAndCaption) {
  // ASSERT because at any other dpi every place in the table would be scaled and each check would
  // fail.
  ASSERT_EQ(W().Dpi(), 96u) << "the places below are at 96 dpi";
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    HWND hwnd = Named(W(), c.name).hwnd();
    ASSERT_TRUE(hwnd);
    const RECT rect = ClientRectOf(hwnd);
    EXPECT_EQ(rect.left, c.place.left);
    EXPECT_EQ(rect.top, c.place.top);
    EXPECT_EQ(rect.right, c.place.right);
    if (c.place.bottom) {
      EXPECT_EQ(rect.bottom, c.place.bottom);
    }
    // Only the result list has a null caption; its window text is not compared.
    if (c.caption) {
      EXPECT_EQ(TextOf(hwnd), c.caption);
    }
  }
  RECT client;
  GetClientRect(W().hwnd(), &client);
  // 632 by 544 is the right edge of 图片框2 and the bottom of the cast bar row in the table above, so
  // the client area ends exactly at the outermost controls.
  EXPECT_EQ(client.right, 632);
  EXPECT_EQ(client.bottom, 544);
  RECT outer;
  GetWindowRect(W().hwnd(), &outer);
  // The window's outer top-left corner lands at screen position (50, 50).
  EXPECT_EQ(outer.left, 50);
  EXPECT_EQ(outer.top, 50);
}

TEST_F(Win32WindowTest, ResultListHasTwelveColumnsOfWhichTwoAreShown) {
  HWND header = ListView_GetHeader(W().超级列表框1.hwnd());
  ASSERT_EQ(Header_GetItemCount(header), 12);
  // Columns 2 to 11 are zero wide: they still hold a row's data but are not shown.
  const int widths[] = {300, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const wchar_t* headers[] = {L"影视名", L"来源", L"图片", L"导演", L"主演", L"类型",
                              L"地区语言", L"备注", L"简介", L"时长", L"集数", L"地址"};
  for (int c = 0; c < 12; ++c) {
    EXPECT_EQ(ListView_GetColumnWidth(W().超级列表框1.hwnd(), c), widths[c]) << c;
    wchar_t text[32] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 32;
    ListView_GetColumn(W().超级列表框1.hwnd(), c, &column);
    EXPECT_STREQ(text, headers[c]) << c;
  }
  // Full-row select and grid lines are extended list-view styles, while single selection is a
  // plain window style, read through GWL_STYLE.
  const DWORD extended = ListView_GetExtendedListViewStyle(W().超级列表框1.hwnd());
  EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(extended & LVS_EX_GRIDLINES);
  EXPECT_TRUE(GetWindowLongPtrW(W().超级列表框1.hwnd(), GWL_STYLE) & LVS_SINGLESEL);
}

TEST_F(Win32WindowTest, TabWalksTheControlsInReadingOrder) {
  const HWND expected[] = {W().编辑框1.hwnd(), W().按钮1.hwnd(), W().超级列表框1.hwnd(),
                           W().编辑框2.hwnd(), W().按钮3.hwnd(), W().编辑框3.hwnd(),
                           W().组合框3.hwnd(), W().按钮2.hwnd(), W().组合框1.hwnd(), W().组合框2.hwnd(),
                           W().按钮4.hwnd(), W().按钮5.hwnd(), W().按钮6.hwnd(),
                           // of the cast bar, while nothing is cast, only the check box
                           W().选择框1.hwnd()};
  // GetNextDlgTabItem follows the tab stops through the window's z-order; labels take no focus, so
  // none appear in the expected order.
  HWND at = expected[0];
  for (std::size_t i = 1; i < std::size(expected); ++i) {
    at = GetNextDlgTabItem(W().hwnd(), at, FALSE);
    EXPECT_EQ(at, expected[i]) << "step " << i;
  }
  // After the last stop the walk wraps back to the keyword box.
  EXPECT_EQ(GetNextDlgTabItem(W().hwnd(), at, FALSE), expected[0]);
}

TEST_F(Win32WindowTest, EachBoxIsNamedByTheCaptionRightBeforeIt) {
  // Screen readers name an edit box or a drop-down list by the label just before it.
  const std::pair<const char*, const char*> pairs[] = {
      {"标签1", "编辑框1"}, {"标签11", "编辑框2"}, {"标签12", "编辑框3"}, {"标签13", "组合框1"}, {"标签6", "组合框2"}};
  for (const auto& [label, box] : pairs) {
    // GW_HWNDPREV gives the sibling just above the box in z-order, the same order the tab walk
    // follows.
    EXPECT_EQ(GetWindow(Named(W(), box).hwnd(), GW_HWNDPREV), Named(W(), label).hwnd()) << box;
  }
}

TEST_F(Win32WindowTest, TitleAfterStartEndsInABlank) {
  // Right after start the form's title is the prefix alone, and the native caption shows the same
  // text with its trailing blank.
  EXPECT_EQ(F().Title(), WindowTitlePrefix());
  EXPECT_EQ(TextOf(W().hwnd()), L"青柚 - 木棉 - ");
}

TEST_F(Win32WindowTest, ChineseGlyphsArePresentInTheWindowFont) {
  // The window font is selected into a DC and restored before the DC is released.
  HDC dc = GetDC(W().hwnd());
  HGDIOBJ previous = SelectObject(dc, W().Font());
  const std::wstring text = L"影视名称搜索投屏设备在线播放地址青柚木棉";
  std::vector<WORD> glyphs(text.size());
  // With GGI_MARK_NONEXISTING_GLYPHS each character the font lacks gets index 0xFFFF; GDI_ERROR
  // would mean the call itself failed.
  ASSERT_NE(GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                             GGI_MARK_NONEXISTING_GLYPHS),
            GDI_ERROR);
  wchar_t face[LF_FACESIZE] = {};
  // The face name is read only to name the font in a failure message.
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, previous);
  ReleaseDC(W().hwnd(), dc);
  for (std::size_t i = 0; i < text.size(); ++i) {
    EXPECT_NE(glyphs[i], 0xFFFF) << "no glyph for character " << i << " in " << FromWide(face);
  }
}

TEST_F(Win32WindowTest, EnterInTheKeywordBoxAndSearchStartTheSameReset) {
  // The three ways must leave the same state; the empty-box case shows that a search starts even
  // without a keyword.
  for (const char* how : {"enter", "click", "enter_on_empty_box"}) {
    SCOPED_TRACE(how);
    // Read per iteration, so each way must add exactly one run of the worker.
    const int before = probe_.runs;
    SetWindowTextW(W().编辑框1.hwnd(), std::string(how) == "enter_on_empty_box" ? L"" : L"关键词");
    F().标签2().SetText(Gbk("导演：某人"));
    F().编辑框2().SetText("http://x/1");
    // The cover is hidden beforehand so that finding it shown proves the reset showed it.
    W().SetCoverVisible(false);
    if (std::string(how) == "click") {
      Click(W().按钮1.hwnd());
    } else {
      PressKey(W().编辑框1.hwnd(), VK_RETURN);
    }
    // ASSERT so that a start that never reaches the worker ends the loop instead of checking stale
    // state.
    ASSERT_TRUE(PumpUntil([&] { return probe_.runs == before + 1; }));
    EXPECT_TRUE(F().图片框2().IsVisible());
    // The reset puts the labels back to their prefixes only and empties the play address.
    EXPECT_EQ(F().标签2().Text(), Gbk("导演："));
    EXPECT_EQ(F().编辑框2().Text(), "");
    EXPECT_EQ(F().标签7().Text(), Gbk("时长："));
  }
}

TEST_F(Win32WindowTest, TheCoverTakesEverythingBelowTheTopRowOutOfReach) {
  // Focus starts in a box the cover will disable, so the test can see the focus leave it.
  SetFocus(W().编辑框2.hwnd());
  F().图片框2().SetVisible(true);
  EXPECT_TRUE(IsWindowVisible(W().图片框2.hwnd()));
  EXPECT_EQ(GetFocus(), W().编辑框1.hwnd()) << "the focus leaves a covered control";
  EXPECT_TRUE(IsWindowEnabled(W().编辑框1.hwnd()));
  EXPECT_TRUE(IsWindowEnabled(W().按钮1.hwnd()));
  for (HWND covered : {W().超级列表框1.hwnd(), W().编辑框2.hwnd(), W().按钮5.hwnd(), W().组合框2.hwnd()}) {
    EXPECT_FALSE(IsWindowEnabled(covered));
  }
  EXPECT_TRUE(IsWindowEnabled(W().选择框1.hwnd())) << "the cast bar lies below the cover";
  // Tab moves between the keyword box, Search and the cast bar only (its check box, while
  // nothing is cast).
  EXPECT_EQ(GetNextDlgTabItem(W().hwnd(), W().按钮1.hwnd(), FALSE), W().选择框1.hwnd());
  EXPECT_EQ(GetNextDlgTabItem(W().hwnd(), W().选择框1.hwnd(), FALSE), W().编辑框1.hwnd());
  // The cover is on top: a point of the list is the cover's.
  POINT inList{100, 100};
  // The point (100, 100) lies both in the list (8, 40, 424, 288) and in the cover (0, 40, 632,
  // 512); without CWP_SKIPDISABLED the disabled list is not skipped, so only the z-order decides,
  // and the cover must be above.
  EXPECT_EQ(ChildWindowFromPointEx(W().hwnd(), inList, CWP_SKIPINVISIBLE), W().图片框2.hwnd());
  EXPECT_TRUE(W().图片框2.IsAnimating());

  // Hiding the cover enables the covered controls again and stops its animation.
  F().图片框2().SetVisible(false);
  EXPECT_TRUE(IsWindowEnabled(W().编辑框2.hwnd()));
  EXPECT_FALSE(W().图片框2.IsAnimating());
}

TEST_F(Win32WindowTest, AReleasedClickSelectsTheFirstHundredCharacters) {
  // The selection runs from 0 to the smaller of the text's length and 100: 4 for four characters,
  // 100 for exactly 100, and 100 for 130.
  const struct {
    const char* name;
    std::wstring text;
    std::size_t selected;
  } cases[] = {{"short", L"流浪地球", 4}, {"exactly_100", std::wstring(100, L'影'), 100},
               {"longer", std::wstring(130, L'a'), 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowTextW(W().编辑框1.hwnd(), c.text.c_str());
    // A press and release at (3, 3), near the box's left edge, sent straight to the edit box.
    SendMessageW(W().编辑框1.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(W().编辑框1.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    DWORD from = 0, to = 0;
    // EM_GETSEL writes the start and end of the selection in characters.
    SendMessageW(W().编辑框1.hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, c.selected);
    // SelectedText gives form bytes, converted back to wide text to compare with the first
    // selected characters.
    EXPECT_EQ(ToWide(F().编辑框1().SelectedText()), c.text.substr(0, c.selected));
  }
}

TEST_F(Win32WindowTest, WorkerWritesReachTheControlsInCodePage936) {
  // These writes run on a thread other than the window's while the window thread serves its queue;
  // the reads that follow go to the native controls on the test thread.
  OnWorker([&] {
    // Each row is a list of (column, text) pairs; the second row sets only columns 0 and 1.
    F().超级列表框1().AppendRows({{{0, Gbk("流浪地球")}, {1, Gbk("甲站")}, {11, Gbk("第1集$http://a/1.m3u8")}},
                                 {{0, Gbk("三体")}, {1, Gbk("乙站")}}});
    F().组合框2().AddItem(Gbk("客厅电视"), 1);
    F().组合框2().AddItem(Gbk("卧室盒子"), 2);
    F().SetTitle(Gbk("青柚 - 木棉 - 地球  共  2  个资源"));
  });
  HWND list = W().超级列表框1.hwnd();
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  wchar_t cell[64] = {};
  ListView_GetItemText(list, 1, 0, cell, 64);
  EXPECT_STREQ(cell, L"三体");
  EXPECT_EQ(F().超级列表框1().Cell(0, 11), Gbk("第1集$http://a/1.m3u8"));
  // A row past the end reads as an empty string rather than failing.
  EXPECT_EQ(F().超级列表框1().Cell(5, 0), "") << "outside the rows";
  EXPECT_EQ(F().组合框2().ItemCount(), 2);
  EXPECT_EQ(F().组合框2().ItemText(1), Gbk("卧室盒子"));
  // Each item carries the value given with AddItem, separate from its index.
  EXPECT_EQ(F().组合框2().ItemValue(1), 2);
  wchar_t entry[32] = {};
  SendMessageW(W().组合框2.hwnd(), CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry));
  EXPECT_STREQ(entry, L"客厅电视");
  EXPECT_EQ(TextOf(W().hwnd()), L"青柚 - 木棉 - 地球  共  2  个资源");

  // A long cell comes back whole.
  const std::string longCell(3000, 'x');
  // 3000 bytes, far more than the small buffers used above, must come back without being cut
  // short.
  F().超级列表框1().SetCell(0, 8, longCell);
  EXPECT_EQ(F().超级列表框1().Cell(0, 8), longCell);
}

TEST_F(Win32WindowTest, ActivatingARowShowsItsDetailsAndEpisodes) {
  // Rows are cleared each time and the director carries the way's name, so the wait can only be
  // met by this iteration's activation, not by the label the previous one left.
  for (const char* how : {"double_click", "enter"}) {
    SCOPED_TRACE(how);
    F().超级列表框1().DeleteAllRows();
    // The address column holds two groups split by "$$$", each a "#"-separated list of
    // name$address episodes; the second group's first address is what lands in 编辑框3.
    AddRow("流浪地球", "第1集$http://o/1#第2集$http://o/2$$$第1集$http://a/1.m3u8#第2集$http://a/2.m3u8",
           std::string("导演") + how);
    F().超级列表框1().SelectRow(0);
    HWND list = W().超级列表框1.hwnd();
    if (std::string(how) == "double_click") {
      RECT row;
      ListView_GetItemRect(list, 0, &row, LVIR_LABEL);
      // A double-click 5 pixels inside the row's label rectangle, followed by the release, sent
      // straight to the list.
      SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(row.left + 5, row.top + 5));
      SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(row.left + 5, row.top + 5));
    } else {
      PressKey(list, VK_RETURN);
    }
    // The wait ends when the director label shows its prefix followed by this iteration's
    // director.
    ASSERT_TRUE(PumpUntil([&] { return F().标签2().Text() == Gbk(std::string("导演：导演") + how); }));
    EXPECT_EQ(F().组合框1().ItemCount(), 2);
    EXPECT_EQ(F().编辑框3().Text(), "http://a/1.m3u8");
  }
}

// The synopsis a site sent as a piece of its web page reads as text, "&" included (the label
// takes no "&" for a mnemonic).
TEST_F(Win32WindowTest, TheSynopsisIsPlainTextInTheLabel) {
  F().超级列表框1().DeleteAllRows();
  const int row = AddRow("星河远航", "第1集$http://o/1$$$第1集$http://a/1.m3u8", "王一舟");
  // The synopsis holds paragraph and line-break tags, named entities and hexadecimal and decimal
  // character references.
  F().超级列表框1().SetCell(row, 8, Gbk("<p>&nbsp;阿明&amp;阿杰</p><p>第二段<br>第三行 &#x4E16;&#30028;</p>"));
  F().超级列表框1().SelectRow(row);
  PressKey(W().超级列表框1.hwnd(), VK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return F().标签2().Text() == Gbk("导演：王一舟"); }));
  // The leading non-breaking space is gone, each paragraph and line break becomes a newline, and
  // the character references become the two characters the expected text ends with.
  EXPECT_EQ(TextOf(W().标签10.hwnd()), L"阿明&阿杰\n第二段\n第三行 世界");
  // SS_NOPREFIX makes the static control draw "&" as itself instead of underlining the next
  // character.
  EXPECT_NE(GetWindowLongPtrW(W().标签10.hwnd(), GWL_STYLE) & SS_NOPREFIX, 0);
}

TEST_F(Win32WindowTest, EpisodeBoxPlayAndRefreshReachTheirHandlers) {
  AddRow("流浪地球", "第1集$http://o/1#第2集$http://o/2$$$第1集$http://a/1.m3u8#第2集$http://a/2.m3u8", "导演");
  F().超级列表框1().SelectRow(0);
  // Shows the details directly instead of activating the row.
  app_->Core().Title().ShowTitleDetails();
  ASSERT_TRUE(PumpUntil([&] { return F().组合框1().ItemCount() == 2; }));

  // The user picks the second episode: the box reports the choice as a selection change.
  HWND episodes = W().组合框1.hwnd();
  // CB_SETCURSEL moves the choice without notifying anyone, so the notification a user's pick
  // would raise is sent by hand; its id half is left 0, and only the handle in lParam names the
  // box.
  SendMessageW(episodes, CB_SETCURSEL, 1, 0);
  SendMessageW(W().hwnd(), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(episodes));
  // The second episode's address from each group: the first group's goes to 编辑框2, the second's to
  // 编辑框3.
  EXPECT_EQ(F().编辑框2().Text(), "http://o/2");
  EXPECT_EQ(F().编辑框3().Text(), "http://a/2.m3u8");
  // Selecting from code raises nothing.
  F().组合框1().SetCurrentIndex(0);
  Pump(10);
  EXPECT_EQ(F().编辑框2().Text(), "http://o/2");

  Click(W().按钮3.hwnd());
  // The recording desktop notes the address it was asked to open, here the one in 编辑框2.
  ASSERT_EQ(desktop_->opened.size(), 1u);
  EXPECT_EQ(desktop_->opened[0], "http://o/2");

  F().组合框2().AddItem(Gbk("旧设备"), 1);
  Click(W().按钮4.hwnd());
  // Waited for, since the device box may be emptied only after the click returns.
  EXPECT_TRUE(PumpUntil([&] { return F().组合框2().ItemCount() == 0; })) << "Refresh empties the device box";
}

TEST_F(Win32WindowTest, CopyPutsTheFileAddressOnTheDesktopAndConfirms) {
  F().编辑框3().SetText("http://a/1.m3u8");
  Click(W().按钮2.hwnd());
  // The recording desktop holds each text put on the clipboard, and the confirmation is one
  // information text.
  ASSERT_EQ(desktop_->clipboard.size(), 1u);
  EXPECT_EQ(desktop_->clipboard[0], "http://a/1.m3u8");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], Gbk("已复制M3U8文件地址"));
}

// Copy with the window's own desktop: a clipboard that another program holds is reported as a
// failed copy, and an empty file address box copies nothing and says so.
TEST_F(Win32WindowTest, CopyReportsABusyClipboardAndAnEmptyAddress) {
  // The old Application and its recording desktop are destroyed, so desktop_ would dangle and is
  // cleared.
  app_.reset();
  desktop_ = nullptr;
  app_ = std::make_unique<Application>(probe_.Worker(), nullptr);  // the real Win32Desktop
  app_->ShowWindow();
  Pump(50);
  F().编辑框3().SetText("");
  // With an empty file address box the first click yields the first expected text.
  Click(W().按钮2.hwnd());
  F().编辑框3().SetText("http://a/1.m3u8");
  {
    // While the holder lives, a helper thread keeps the clipboard open, so the copy inside this
    // block fails; once it is destroyed the next copy succeeds.
    test::ClipboardHolder holder;
    ASSERT_TRUE(holder.Holds()) << "the helper thread could not open the clipboard";
    Click(W().按钮2.hwnd());
  }
  Click(W().按钮2.hwnd());
  // The three texts arrive in the order of the three clicks.
  EXPECT_EQ(messages_, (std::vector<std::string>{Gbk("没有可复制的文件地址"), Gbk("复制失败"),
                                                 Gbk("已复制M3U8文件地址")}));
}

// The image list that sets the row height belongs to the colouring object: the list only
// shares it, so it is destroyed once, whichever of the two goes first, and a list that outlives
// the object keeps no destroyed image list.
TEST_F(Win32WindowTest, TheRowHeightImageListIsTheColorizersAlone) {
  // A hidden report-style list, a child of the main window, built fresh for each half of the test.
  auto makeList = [&] {
    return CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 0, 0, 200, 100, W().hwnd(), nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  };
  HWND list = makeList();
  ASSERT_NE(list, nullptr);
  {
    ListColorizer colorizer;
    colorizer.Attach(W().hwnd(), list);
    // A row height of 30 is set by giving the list a small image list; its icon height must be
    // above zero.
    colorizer.SetRowHeight(30);
    HIMAGELIST spacer = ListView_GetImageList(list, LVSIL_SMALL);
    ASSERT_NE(spacer, nullptr);
    // The list goes first: the colorizer's image list must still answer ImageList_GetIconSize
    // afterwards.
    DestroyWindow(list);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(spacer, &cx, &cy)) << "the list destroyed the colorizer's image list";
    EXPECT_GT(cy, 0);
  }
  list = makeList();
  {
    ListColorizer colorizer;
    colorizer.Attach(W().hwnd(), list);
    // This time the colorizer goes first, at the end of the block, and must take its image list
    // away from the list.
    colorizer.SetRowHeight(30);
  }
  EXPECT_EQ(ListView_GetImageList(list, LVSIL_SMALL), nullptr) << "the list keeps a destroyed image list";
  DestroyWindow(list);
}

TEST_F(Win32WindowTest, RowsAreTwentyFourPixelsHighAndCellsTakeTheirColours) {
  AddRow("甲", "", "导演");
  AddRow("乙", "", "导演");
  AddRow("丙", "", "导演");
  HWND list = W().超级列表框1.hwnd();
  RECT first, second;
  ListView_GetItemRect(list, 0, &first, LVIR_BOUNDS);
  ListView_GetItemRect(list, 1, &second, LVIR_BOUNDS);
  // The distance between the tops of two consecutive rows is the row height.
  EXPECT_EQ(second.top - first.top, 24);

  ListColorizer& colorizer = app_->Colorizer();
  // CLR_DEFAULT means the list paints with the system window colour.
  const COLORREF listBack = ListView_GetTextBkColor(list) == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW)
                                                                         : ListView_GetTextBkColor(list);
  RECT cell;
  ListView_GetSubItemRect(list, 2, 1, LVIR_BOUNDS, &cell);
  // 60 pixels into column 1, which is 100 wide, and halfway down row 2; otherY is the same column
  // in row 1.
  const int x = cell.left + 60, y = (cell.top + cell.bottom) / 2;
  RECT other;
  ListView_GetSubItemRect(list, 1, 1, LVIR_BOUNDS, &other);
  const int otherY = (other.top + other.bottom) / 2;
  EXPECT_EQ(ListPixel(x, y), listBack) << "no colour set: the list's own";

  const COLORREF yellow = RGB(255, 255, 0), red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  colorizer.SetCellColor(2, 1, red, blue);
  // The sampled pixel is background, so the last argument is the colour seen, and a second call
  // for the same cell replaces the first.
  colorizer.SetCellColor(2, 1, red, yellow);  // the second colours win
  EXPECT_EQ(ListPixel(x, y), yellow);
  EXPECT_EQ(ListPixel(x, otherY), listBack) << "only that cell";
  // Removing a cell that has no colour leaves the colours of the others alone.
  colorizer.RemoveCellColor(0, 0);  // never coloured: nothing changes
  EXPECT_EQ(ListPixel(x, y), yellow);
  colorizer.RemoveCellColor(2, 1);
  EXPECT_EQ(ListPixel(x, y), listBack);
  colorizer.SetCellColor(2, 1, red, yellow);
  // ClearCellColors removes every cell's colour at once.
  colorizer.ClearCellColors();
  EXPECT_EQ(ListPixel(x, y), listBack);
}

TEST_F(Win32WindowTest, HeaderColoursAndHeightComeAndGo) {
  ListColorizer& colorizer = app_->Colorizer();
  HWND header = ListView_GetHeader(W().超级列表框1.hwnd());
  RECT before;
  GetWindowRect(header, &before);
  // A header 30 pixels high with white text on navy for column 0 only.
  colorizer.SetHeaderColors(30, {{.column = 0, .textColor = RGB(255, 255, 255), .backColor = RGB(0, 0, 128)}});
  // Gives the window thread time to lay out the new header height.
  Pump(20);
  RECT rect;
  GetWindowRect(header, &rect);
  EXPECT_EQ(rect.bottom - rect.top, 30);
  EXPECT_EQ(colorizer.FindHeaderColor(0).backColor, RGB(0, 0, 128));
  // A column without an entry is reported with column -1.
  EXPECT_EQ(colorizer.FindHeaderColor(1).column, -1);

  // Drawn through the list: the first item navy, the second silver.
  HDC screen = GetDC(header);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is as wide as the header and as high as the new height of 30.
  UniqueBitmap bitmap(CreateCompatibleBitmap(screen, rect.right - rect.left, 30));
  HGDIOBJ previous = SelectObject(dc, bitmap.get());
  SendMessageW(header, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  RECT item0, item1;
  Header_GetItemRect(header, 0, &item0);
  Header_GetItemRect(header, 1, &item1);
  EXPECT_EQ(GetPixel(dc, item0.left + 3, 3), RGB(0, 0, 128));
  // Column 1, with no entry of its own, is drawn silver.
  EXPECT_EQ(GetPixel(dc, item1.left + 3, 3), RGB(192, 192, 192));
  SelectObject(dc, previous);
  DeleteDC(dc);
  ReleaseDC(header, screen);

  // Removing the hooks brings the header back to its height before the colours were set.
  colorizer.RemoveHeaderHooks();
  Pump(20);
  GetWindowRect(header, &rect);
  EXPECT_EQ(rect.bottom - rect.top, before.bottom - before.top);
  colorizer.RemoveHeaderHooks();  // again: nothing
}

TEST_F(Win32WindowTest, ScrollEdgesOfALongList) {
  // Forty rows of 24 pixels are 960 pixels, far more than the 248 the list is tall, so the list
  // can scroll.
  for (int i = 0; i < 40; ++i) AddRow("行", "", "导演");
  ListColorizer& colorizer = app_->Colorizer();
  // True asks about the top edge, false about the bottom: at start only the top is reached.
  EXPECT_TRUE(colorizer.IsAtScrollEdge(true));
  EXPECT_FALSE(colorizer.IsAtScrollEdge(false));
  // Scrolling to the last row reverses both answers.
  ListView_EnsureVisible(W().超级列表框1.hwnd(), 39, FALSE);
  EXPECT_FALSE(colorizer.IsAtScrollEdge(true));
  EXPECT_TRUE(colorizer.IsAtScrollEdge(false));
}

// Pictures made with WIC's own encoders, and an icon around a PNG.
Bytes Encode(const GUID& container) {
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                   reinterpret_cast<void**>(factory.Out()));
  if (!factory) return {};
  ComPtr<IStream> stream;
  // A stream over memory it allocates itself; with TRUE the memory is freed when the stream is
  // released, so the bytes are copied out below.
  CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  ComPtr<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(container, nullptr, encoder.Out()))) return {};
  encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  ComPtr<IWICBitmapFrameEncode> frame;
  encoder->CreateNewFrame(frame.Out(), nullptr);
  frame->Initialize(nullptr);
  frame->SetSize(8, 6);
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  frame->SetPixelFormat(&format);
  std::vector<BYTE> pixels(8 * 6 * 3, 0);
  // In 24bpp BGR the third byte of each pixel is red, so starting at 2 and stepping by 3 sets red
  // in all 48 pixels.
  for (std::size_t i = 2; i < pixels.size(); i += 3) pixels[i] = 255;  // red
  // Six lines with a stride of 8 times 3 bytes, 144 bytes in all.
  frame->WritePixels(6, 8 * 3, static_cast<UINT>(pixels.size()), pixels.data());
  frame->Commit();
  encoder->Commit();
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream.Get(), &memory);
  STATSTG stat{};
  // The stream's size, not the memory block's, gives the length, since the block may be larger
  // than what the encoder wrote.
  stream->Stat(&stat, STATFLAG_NONAME);
  const char* data = static_cast<const char*>(GlobalLock(memory));
  Bytes bytes(data, static_cast<std::size_t>(stat.cbSize.QuadPart));
  GlobalUnlock(memory);
  return bytes;
}

// One red pixel (WIC's GIF encoder takes only palette pictures).
const Bytes kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;", 35);

// Wraps the given PNG bytes in an icon file with one entry pointing at them.
Bytes IconAround(const Bytes& png) {
  Bytes icon("\0\0\1\0\1\0", 6);
  // The PNG starts at offset 22, after the 6-byte header and the one 16-byte entry.
  const std::uint32_t size = static_cast<std::uint32_t>(png.size()), offset = 22;
  // The size is stored as four little-endian bytes: a 300-byte PNG gives 44, 1, 0, 0.
  const unsigned char entry[16] = {8, 6, 0, 0, 1, 0, 32, 0,
                                   static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                   static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24),
                                   offset, 0, 0, 0};
  icon.append(reinterpret_cast<const char*>(entry), 16);
  return icon + png;
}

TEST_F(Win32WindowTest, PosterBoxReadsTheCommonFormatsOffTheWindowThread) {
  const Bytes png = Encode(GUID_ContainerFormatPng);
  ASSERT_FALSE(png.empty());
  const struct {
    const char* name;
    Bytes bytes;
    bool decodes;
  } cases[] = {
      {"png", png, true},
      {"jpeg", Encode(GUID_ContainerFormatJpeg), true},
      {"gif", kGif, true},
      {"bmp", Encode(GUID_ContainerFormatBmp), true},
      {"icon", IconAround(png), true},
      {"html_error_page", "<html><body>404</body></html>", false},
      {"truncated_png", png.substr(0, 30), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a picture shown, so a case that fails to decode must also clear it.
    F().图片框1().SetPicture(png);  // a picture first: bytes that fail must clear it
    // Starts as the opposite of the expected answer, so a worker that never assigned it fails the
    // check.
    bool shown = !c.decodes;
    OnWorker([&] { shown = F().图片框1().SetPicture(c.bytes); });
    EXPECT_EQ(shown, c.decodes);
    EXPECT_EQ(F().图片框1().HasPicture(), c.decodes);
  }
  // Decoded by a worker ahead, shown by the window thread.
  F().图片框1().ClearPicture();
  // Prepare decodes on the worker; SetPicture on the window thread with the same bytes then shows
  // them.
  OnWorker([&] { F().图片框1().Prepare(png); });
  EXPECT_TRUE(F().图片框1().SetPicture(png));
  OnWorker([&] { F().图片框1().Prepare("not a picture"); });
  // Bytes prepared ahead that did not decode still fail and leave no picture.
  EXPECT_FALSE(F().图片框1().SetPicture("not a picture"));
  EXPECT_FALSE(F().图片框1().HasPicture());

  const auto picture = DecodePicture(png, 0);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 8);
  EXPECT_EQ(picture->height, 6);
  // The third byte of the first pixel is the same 255 Encode wrote.
  EXPECT_EQ(picture->pixels[2], 255) << "red comes through";
}

TEST_F(Win32WindowTest, AFirstSearchThatCannotBeSentIsShownOverTheWindow) {
  app_.reset();
  messages_.clear();
  std::vector<bool> onScreen;
  SetInformationHook([&](const std::string& text) {
    messages_.push_back(text);
    // The application is still null while its constructor runs, since make_unique finishes before
    // the assignment, so the hook checks app_ before asking whether the window is visible.
    onScreen.push_back(app_ && IsWindowVisible(app_->Window().hwnd()));
  });
  // No datagram can go to port 0: the first search fails as on a computer without a network.
  app_ = std::make_unique<Application>(probe_.Worker(), std::make_unique<RecordingDesktop>(),
                                       DiscoveryOptions{.port = 0});
  app_->ShowWindow();
  // Nothing may be reported before the window has been shown.
  EXPECT_TRUE(messages_.empty()) << "the message came before the window";
  ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }));
  EXPECT_EQ(messages_[0], Gbk("发送失败"));
  // The failure text arrived while the window was visible.
  EXPECT_TRUE(onScreen[0]);
  Pump(200);
  // After 200 ms more, the failure is still reported only once.
  EXPECT_EQ(messages_.size(), 1u);
}

// A newcomer's first search, with no configuration beside the program or in %APPDATA%: the
// real search ends, writes its title, hides the cover, and then the box names the user's file,
// whose folder is there to save it in.
TEST_F(Win32WindowTest, ASearchWithoutConfigurationNamesTheUsersFile) {
  test::ScopedProgramDirectory dir;
  // The real search runs in the worker with no configuration anywhere.
  probe_.body = [](SearchContext& context) { RunSearch(context); };
  bool coverShown = true;
  std::wstring title;
  // Records the cover's visibility and the window's title at the moment the text arrives, not
  // after.
  SetInformationHook([&](const std::string& text) {
    messages_.push_back(text);
    coverShown = F().图片框2().IsVisible();
    title = TextOf(W().hwnd());
  });
  SetWindowTextW(W().编辑框1.hwnd(), L"天龙");
  Click(W().按钮1.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }));
  const std::filesystem::path file = dir.User().ConfigFolder() / u8"源站配置.ini";
  const std::u8string utf8 = file.u8string();
  // The UTF-8 path is copied byte by byte into a std::string and converted, since the message
  // carries narrow text.
  const std::string path = Utf8ToAnsi(std::string(utf8.begin(), utf8.end()));
  EXPECT_NE(path.find("\\mumian\\"), std::string::npos) << "a Windows path: " << path;
  EXPECT_EQ(messages_, std::vector<std::string>{Gbk("没有配置源站：请在 ") + path + Gbk(" 中写入源站")});
  EXPECT_FALSE(coverShown) << "the box came before the cover was hidden";
  EXPECT_EQ(title, L"青柚 - 木棉 - 天龙  共  0  个资源");
  // The folder the message names exists, so the user can save the file there.
  EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
  Pump(100);
  // A single text, with no second report after 100 ms more.
  EXPECT_EQ(messages_.size(), 1u);
}

// A short page, a full one and a failing site through the real search: the title's count is
// the rows the list view shows.
TEST_F(Win32WindowTest, TheTitleCountsTheRowsListed) {
  using test::ThreeSiteSearch;
  test::ScopedProgramDirectory dir;
  test::RecordingServer server;
  // The configuration pointing at the three sites is written beside the program, converted with
  // Gbk.
  dir.WriteFile(u8"源站配置.ini", Gbk(ThreeSiteSearch::Serve(server)));
  std::atomic<bool> ended{false};
  // ended is set only after the real search has returned, so the counts read below are final.
  probe_.body = [&](SearchContext& context) {
    RunSearch(context);
    ended = true;
  };
  SetWindowTextW(W().编辑框1.hwnd(), L"天龙");
  Click(W().按钮1.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return ended.load(); }));
  // The count comes straight from the native list, not from the form.
  const int rows = static_cast<int>(SendMessageW(W().超级列表框1.hwnd(), LVM_GETITEMCOUNT, 0, 0));
  EXPECT_EQ(rows, ThreeSiteSearch::kRows);
  EXPECT_EQ(TextOf(W().hwnd()), L"青柚 - 木棉 - 天龙  共  " + std::to_wstring(rows) + L"  个资源");
  // The failing site is not reported as a message.
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Win32WindowTest, ClosingDuringASearchEndsPromptly) {
  std::atomic<bool> started{false};
  // The worker spins on the form until the abort signal is raised.
  probe_.body = [&](SearchContext& context) {
    started = true;
    // A worker that keeps writing to the window until it is told to stop.
    while (!context.abort->IsAborted()) context.form.超级列表框1().RowCount();
  };
  Click(W().按钮1.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return started.load(); }));
  const auto before = std::chrono::steady_clock::now();
  // Sent synchronously: once it returns the window handle must be gone, while the MainWindow
  // object still lives inside app_.
  SendMessageW(W().hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(W().hwnd()));
  app_->Shutdown();
  // Five seconds bounds the close and the shutdown together; the spinning worker must have stopped
  // within it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace mm::win
