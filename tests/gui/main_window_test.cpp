/*
 * Checks the Qt main window against its design: the place, size and caption of every control, the
 * result list's columns and style, the icon, accessible names, tab order, title and row height,
 * then how search, the keyword box, the cover picture, the result list, the episode box and the
 * buttons behave. kPlacements is shared by the placement test and the cover test, which sorts
 * controls by each rect's top edge. Tests drive widgets with QTest events and pump events before
 * checking. Cases within one test run against the same window, so each loop sets the state it
 * checks before every case.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "gui_fixture.h"
#include "support/wait_for.h"
#include "qt_ui/picture_frame.h"

namespace mm::test {
namespace {

QPoint CentreOf(const QWidget* w) { return w->geometry().center(); }

struct Placement {
  const char* name;
  QRect rect;
  const char* caption;  // null for controls without one
};

// Client positions, sizes and design captions of every control.
const Placement kPlacements[] = {
    {"标签1", {8, 8, 56, 24}, "影视名称"},
    {"编辑框1", {64, 8, 464, 24}, ""},
    {"按钮1", {536, 8, 88, 24}, "搜  索"},
    {"超级列表框1", {8, 40, 416, 248}, nullptr},
    {"图片框1", {432, 40, 192, 248}, nullptr},
    {"标签2", {8, 296, 200, 24}, "导演"},
    {"标签7", {216, 288, 200, 24}, "时长"},
    {"标签3", {8, 320, 200, 24}, "主演"},
    {"标签10", {232, 312, 392, 104}, ""},
    {"标签4", {8, 344, 200, 24}, "类型"},
    {"标签5", {8, 368, 200, 24}, "地区语言"},
    {"标签9", {8, 392, 200, 24}, "备注"},
    {"标签11", {8, 424, 80, 24}, "在线播放地址"},
    {"编辑框2", {88, 424, 448, 24}, ""},
    {"按钮3", {544, 424, 80, 24}, "直接播放"},
    {"标签12", {8, 448, 72, 24}, "文件播放地址"},
    {"编辑框3", {88, 448, 288, 24}, ""},
    {"标签15", {384, 448, 32, 24}, "线路"},
    {"组合框3", {416, 450, 120, 20}, ""},
    {"按钮2", {544, 448, 80, 24}, "复制地址"},
    {"标签13", {8, 480, 24, 20}, "集数"},
    {"组合框1", {40, 480, 104, 20}, ""},
    {"标签6", {152, 480, 56, 24}, "投屏设备"},
    {"组合框2", {208, 480, 152, 20}, ""},
    {"按钮4", {368, 478, 80, 24}, "刷新设备"},
    {"按钮5", {456, 478, 80, 24}, "投屏播放"},
    {"按钮6", {544, 478, 80, 24}, "下载本集"},
    {"图片框2", {0, 40, 632, 472}, nullptr},
    // The cast bar, a row under the rest.
    {"标签14", {8, 512, 288, 32}, "未投屏"},
    {"滑块条1", {300, 512, 88, 24}, nullptr},
    {"按钮7", {392, 512, 44, 24}, "暂停"},
    {"按钮8", {440, 512, 44, 24}, "停止"},
    {"滑块条2", {488, 512, 52, 24}, nullptr},
    {"选择框1", {544, 512, 80, 24}, "自动下一集"},
};

// Picks the visible text by the widget's kind and returns an empty QString for any other kind,
// such as the table, sliders and picture frames, whose rows therefore carry a null caption.
QString CaptionOf(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
  // An empty combo box gives an empty current text, matching the empty design captions of 组合框1 to
  // 组合框3.
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->currentText();
  return {};
}

using MainWindowTest = WindowTest;

// 632 by 544 is exactly the area the placements need: 图片框2 spans x 0 to 632, and the cast bar's
// 标签14 ends at 512 + 32 = 544.
TEST_F(MainWindowTest, WindowPlaceAndClientSize) {
  EXPECT_EQ(W().pos(), QPoint(50, 50));
  EXPECT_EQ(W().size(), QSize(632, 544));
}

TEST_F(MainWindowTest, EveryControlAtItsPlaceWithItsCaption) {
  // Guards the table itself: a dropped or duplicated row changes the count of 34.
  EXPECT_EQ(std::size(kPlacements), 34u);
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.name);
    auto* w = W().findChild<QWidget*>(Q(p.name));
    EXPECT_NE(w, nullptr);
    // Skipping after the failed expectation reports a missing control once instead of
    // dereferencing null below.
    if (!w) continue;
    // Only a direct child of W() has geometry in the design's client coordinates.
    EXPECT_EQ(w->parentWidget(), &W());
    EXPECT_EQ(w->geometry(), p.rect);
    if (p.caption) {
      EXPECT_EQ(CaptionOf(w), Q(p.caption));
    }
  }
}

TEST_F(MainWindowTest, ResultListColumnsAndStyle) {
  struct Column {
    const char* header;
    int width;
  };
  // Only the first two columns have a visible width; the other ten are expected at width 0.
  const Column columns[] = {{"影视名", 300}, {"来源", 100}, {"图片", 0},   {"导演", 0},
                            {"主演", 0},     {"类型", 0},   {"地区语言", 0}, {"备注", 0},
                            {"简介", 0},     {"时长", 0},   {"集数", 0},   {"地址", 0}};
  QTableWidget* list = W().超级列表框1;
  // ASSERT rather than EXPECT, so the loop never asks for header items past the table's columns.
  ASSERT_EQ(list->columnCount(), 12);
  for (int c = 0; c < 12; ++c) {
    SCOPED_TRACE(columns[c].header);
    EXPECT_EQ(list->horizontalHeaderItem(c)->text(), Q(columns[c].header));
    EXPECT_EQ(list->columnWidth(c), columns[c].width);
  }
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(list->showGrid());
  EXPECT_TRUE(list->verticalHeader()->isHidden());
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(MainWindowTest, WindowCarriesTheProgramIconInEveryRenderedSize) {
  const QList<QSize> sizes = W().windowIcon().availableSizes();
  // Each listed square size must be offered; the edge is streamed so a failure names the missing
  // size.
  for (int edge : {16, 22, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(edge, edge))) << edge;
  }
  // A picture, not an empty square: the blossom's top petal is red.
  const QImage big = W().windowIcon().pixmap(QSize(256, 256)).toImage();
  ASSERT_FALSE(big.isNull());
  // At the middle of the 256-pixel image, 80 pixels from the top; red above 150 with green below
  // 100 rejects an empty or grey image.
  const QColor petal = big.pixelColor(128, 80);
  EXPECT_GT(petal.red(), 150);
  EXPECT_LT(petal.green(), 100);
}

// What a screen reader announces for each control that has no text of its own, and the caption
// label it reports as the control's label.
TEST_F(MainWindowTest, ControlsCarryTheirCaptionsAsAccessibleNames) {
  struct Case {
    const char* control;
    const char* name;
    const char* label;  // null when no caption label belongs to the control
  };
  const Case cases[] = {
      {"编辑框1", "影视名称", "标签1"},      {"编辑框2", "在线播放地址", "标签11"},
      {"编辑框3", "文件播放地址", "标签12"}, {"组合框1", "集数", "标签13"},
      {"组合框2", "投屏设备", "标签6"},      {"超级列表框1", "搜索结果", nullptr},
      {"滑块条1", "播放进度", nullptr},      {"滑块条2", "音量", nullptr},
      {"按钮7", "暂停", nullptr},            {"按钮8", "停止", nullptr},
      {"选择框1", "自动下一集", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    auto* w = W().findChild<QWidget*>(Q(c.control));
    ASSERT_NE(w, nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), Q(c.name));
    // Each relation pairs the related interface with its flags; .first->object() is the labelling
    // widget, and exactly one is expected when a label is given.
    const auto labels = accessible->relations(QAccessible::Label);
    if (c.label) {
      ASSERT_EQ(labels.size(), 1);
      EXPECT_EQ(labels.first().first->object()->objectName(), Q(c.label));
    } else {
      EXPECT_TRUE(labels.isEmpty());
    }
  }
}

// Tab walks the controls in the order the window is read, around and back to the keyword box;
// Shift+Tab walks the same way back.
TEST_F(MainWindowTest, TabOrderFollowsTheLayout) {
  const std::vector<QString> forward = {
      Q("编辑框1"), Q("按钮1"),   Q("超级列表框1"), Q("编辑框2"), Q("按钮3"), Q("编辑框3"), Q("组合框3"),
      Q("按钮2"),   Q("组合框1"), Q("组合框2"),     Q("按钮4"),   Q("按钮5"), Q("按钮6"),
      // Of the cast bar only the check box while nothing is cast (the rest is disabled).
      Q("选择框1")};
  // Presses Tab forward.size() times, 14, each from whatever has focus, recording the focused
  // objectName after each press, so one full round comes back to the start.
  auto walk = [&](Qt::KeyboardModifiers modifiers) {
    std::vector<QString> visited;
    for (std::size_t i = 0; i < forward.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
      visited.push_back(QApplication::focusWidget()->objectName());
    }
    return visited;
  };
  W().编辑框1->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), W().编辑框1);

  // From 编辑框1 the first Tab reaches 按钮1, so the forward expectation is the list rotated by one:
  // 按钮1 to 选择框1, then 编辑框1 again, where focus ends.
  std::vector<QString> expected(forward.begin() + 1, forward.end());
  expected.push_back(forward.front());
  EXPECT_EQ(walk(Qt::NoModifier), expected);

  // From 编辑框1 again, Shift+Tab first reaches 选择框1 and after 14 presses lands back on 编辑框1, the
  // reversed list.
  expected.assign(forward.rbegin(), forward.rend());
  EXPECT_EQ(walk(Qt::ShiftModifier), expected);
}

TEST_F(MainWindowTest, TitleAfterCreationEndsInABlank) {
  EXPECT_EQ(W().windowTitle(), Q("青柚 - 木棉 - "));
  EXPECT_EQ(F().Title(), Gbk("青柚 - 木棉 - "));
}

TEST_F(MainWindowTest, RowsAre24PixelsHigh) {
  ListView& list = F().超级列表框1();
  // Each appended row gets a cell in column 0, giving three rows to measure.
  for (int r = 0; r < 3; ++r) list.SetCell(list.AppendRow(), 0, "row");
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(W().超级列表框1->rowHeight(r), 24);
    // Positions 0, 24 and 48 show the rows follow each other with no gap.
    EXPECT_EQ(W().超级列表框1->rowViewportPosition(r), 24 * r);
  }
}

// Search and Enter in the keyword box start the same reset sequence and one worker, whatever
// the keyword; other keys only reach the box.
TEST_F(MainWindowTest, EnterAndSearchResetTheDetailsAndStartOneWorker) {
  struct Case {
    const char* name;
    const char* keyword;
    std::function<void(MainWindow&)> trigger;
    // Whether the trigger must start one worker run and reset the details, or only reach the
    // keyword box.
    bool starts;
  };
  const Case cases[] = {
      {"search click", "天龙", [](MainWindow& w) { QTest::mouseClick(w.按钮1, Qt::LeftButton); },
       true},
      {"search click, empty keyword", "",
       [](MainWindow& w) { QTest::mouseClick(w.按钮1, Qt::LeftButton); }, true},
      {"Enter", "天龙", [](MainWindow& w) { QTest::keyClick(w.编辑框1, Qt::Key_Return); }, true},
      {"Enter, empty keyword", "",
       [](MainWindow& w) { QTest::keyClick(w.编辑框1, Qt::Key_Return); }, true},
      {"keypad Enter", "天龙",
       [](MainWindow& w) { QTest::keyClick(w.编辑框1, Qt::Key_Enter, Qt::KeypadModifier); }, true},
      {"a letter", "天龙", [](MainWindow& w) { QTest::keyClick(w.编辑框1, Qt::Key_A); }, false},
  };
  QImage poster(8, 8, QImage::Format_RGB32);
  poster.fill(Qt::red);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stopping earlier searches and zeroing the run count keeps one case's runs out of the next
    // case's counts.
    app_->Searches().StopAll();
    probe_.runs = 0;
    MainWindow& w = W();
    // Every field gets a non-empty or visible old state first, so the checks below can tell a
    // reset from a field left alone.
    w.图片框2->hide();
    w.图片框1->SetImage(poster);
    for (QLabel* label : {w.标签2, w.标签3, w.标签4, w.标签5, w.标签7, w.标签9, w.标签10}) {
      label->setText(Q("旧"));
    }
    w.编辑框2->setText("http://old/online");
    w.编辑框3->setText("http://old/file.m3u8");
    w.组合框1->clear();
    w.组合框1->addItem(Q("第01集"), 1);
    w.组合框2->clear();
    w.组合框2->addItem(Q("电视"), 1);
    w.超级列表框1->setRowCount(1);
    w.编辑框1->setText(Q(c.keyword));
    w.编辑框1->setFocus();

    c.trigger(w);
    // Waits until no search is active, so probe_.runs is final before it is read.
    EXPECT_TRUE(PumpUntil([&] { return app_->Searches().ActiveRuns() == 0; }));

    if (!c.starts) {
      EXPECT_EQ(probe_.runs, 0);
      EXPECT_TRUE(w.图片框2->isHidden());
      EXPECT_EQ(w.标签2->text(), Q("旧"));
      // The A key appends "a" to the keyword, showing the key reached the box and nothing else
      // changed.
      EXPECT_EQ(w.编辑框1->text(), Q(c.keyword) + "a");
      continue;
    }
    EXPECT_EQ(probe_.runs, 1);
    EXPECT_FALSE(w.图片框2->isHidden());
    EXPECT_FALSE(w.图片框1->HasPicture());
    EXPECT_EQ(w.标签10->text(), QString());
    // The reset leaves each detail label at its caption with a full-width colon and no value.
    EXPECT_EQ(w.标签2->text(), Q("导演："));
    EXPECT_EQ(w.标签3->text(), Q("主演："));
    EXPECT_EQ(w.标签4->text(), Q("类型："));
    EXPECT_EQ(w.标签5->text(), Q("地区语言："));
    EXPECT_EQ(w.标签7->text(), Q("时长："));
    EXPECT_EQ(w.标签9->text(), Q("备注："));
    EXPECT_EQ(w.编辑框2->text(), QString());
    EXPECT_EQ(w.编辑框3->text(), QString());
    // Not touched by the reset: the worker clears the list itself.
    EXPECT_EQ(w.组合框1->count(), 1);
    EXPECT_EQ(w.组合框2->count(), 1);
    EXPECT_EQ(w.超级列表框1->rowCount(), 1);
    EXPECT_EQ(w.编辑框1->text(), Q(c.keyword));
  }
}

// A click that ends in the keyword box selects its first 100 characters, so typing replaces a
// keyword of up to 100 characters.
TEST_F(MainWindowTest, ClickInKeywordBoxSelectsFirstHundredCharacters) {
  struct Case {
    const char* name;
    QString text;
    QString selected;
    int clicks;
  };
  const QString hundred(100, QChar('x'));
  // 120 characters inside the basic plane, one UTF-16 unit each, of which 100 are expected
  // selected.
  const QString chinese = QString(120, QChar(0x5F71));  // 影 x 120
  // Each emoji takes two UTF-16 units, so 101 of them are 202 units; left(200) is 100 whole emoji,
  // which shows the selection counts characters and never splits a pair.
  const QString emoji = QString::fromUcs4(U"😀").repeated(101);
  const Case cases[] = {
      {"empty", "", "", 1},
      {"short", "abc", "abc", 1},
      {"exactly 100", hundred, hundred, 1},
      {"150 characters", hundred + QString(50, QChar('y')), hundred, 1},
      {"Chinese counted as characters", chinese, chinese.left(100), 1},
      {"characters outside the basic plane stay whole", emoji, emoji.left(200), 1},
      {"second click inside the selection", "abc", "abc", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    W().编辑框1->setText(c.text);
    // setText leaves the cursor at the end; moving it to 0 keeps that from shaping the selection.
    W().编辑框1->setCursorPosition(0);
    for (int i = 0; i < c.clicks; ++i) {
      // (6, 12) is near the left end and at mid-height of the 24-pixel-high box.
      QTest::mouseClick(W().编辑框1, Qt::LeftButton, {}, QPoint(6, 12));
      // Lets events posted by the click be handled before the next click or the check.
      QApplication::processEvents();
    }
    EXPECT_EQ(W().编辑框1->selectedText(), c.selected);
    // The same selection must also read back through F().编辑框1().SelectedText(), after FromQString.
    EXPECT_EQ(F().编辑框1().SelectedText(), FromQString(c.selected));
  }
  // Typing now replaces the selected keyword.
  W().编辑框1->setText("old keyword");
  QTest::mouseClick(W().编辑框1, Qt::LeftButton, {}, QPoint(6, 12));
  QTest::keyClicks(W().编辑框1, "new");
  EXPECT_EQ(W().编辑框1->text(), QString("new"));
}

// Clicks through the window, routed to whatever control lies at the point.
void ClickAt(MainWindow& w, QPoint point) {
  // Clicking the window handle rather than a widget lets Qt deliver the press to whichever widget
  // lies at the point, so a cover over a control receives it instead.
  QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, point);
  QApplication::processEvents();
}

TEST_F(MainWindowTest, CoverHidesEverythingBelowTheTopRow) {
  EXPECT_TRUE(W().图片框2->isHidden());
  // The run blocks until its abort flag is set, or up to 60000 ms, so the search stays active and
  // the cover stays shown through the checks.
  probe_.body = [](SearchContext& context) {
    // Keep the search running until the test ends it.
    WaitFor([&] { return context.abort->IsAborted(); }, 60000);
  };
  QTest::mouseClick(W().按钮1, Qt::LeftButton);
  ASSERT_FALSE(W().图片框2->isHidden());

  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.name);
    QWidget* w = W().findChild<QWidget*>(Q(p.name));
    QWidget* hit = W().childAt(CentreOf(w));
    // Only 标签1, 编辑框1 and 按钮1 have tops above 40, the cover's top edge; the cover spans y 40 to
    // 511.
    const bool topRow = p.rect.top() < 40;
    // The cast bar lies under the cover's place: a cast can be controlled during a search.
    const bool castBar = p.rect.top() >= 512;
    if (topRow || castBar) {
      EXPECT_EQ(hit, w);
    } else if (w != W().图片框2) {
      EXPECT_EQ(hit, W().图片框2);
    }
  }

  int plays = 0;
  // 按钮3 lies at y 424, under the cover, so a click at its centre must not count.
  W().events.playClicked = [&] { ++plays; };
  ClickAt(W(), CentreOf(W().按钮3));
  EXPECT_EQ(plays, 0);

  // Search and the keyword box still work under a visible cover.
  QTest::keyClicks(W().编辑框1, "abc");
  EXPECT_EQ(W().编辑框1->text(), QString("abc"));
  // The Search click must add exactly one run to the count held before it.
  const int before = probe_.runs;
  ClickAt(W(), CentreOf(W().按钮1));
  ASSERT_TRUE(PumpUntil([&] { return probe_.runs == before + 1; }));

  // Tab only moves between the keyword box, Search and the cast bar (its check box, while
  // nothing is cast).
  W().编辑框1->setFocus();
  std::vector<QWidget*> visited;
  // Four presses from 编辑框1 give 按钮1, 选择框1, 编辑框1 and 按钮1, showing a loop of three controls.
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, (std::vector<QWidget*>{W().按钮1, W().选择框1, W().编辑框1, W().按钮1}));

  // With the cover gone, the same click reaches Play.
  F().图片框2().SetVisible(false);
  ClickAt(W(), CentreOf(W().按钮3));
  EXPECT_EQ(plays, 1);
}

TEST_F(MainWindowTest, CoverAnimatesOnlyWhileShown) {
  PictureFrame* cover = W().图片框2;
  // The cover holds its picture while hidden, but must not animate until it is shown.
  EXPECT_TRUE(cover->HasPicture());
  EXPECT_FALSE(cover->IsAnimating());
  F().图片框2().SetVisible(true);
  EXPECT_TRUE(cover->IsAnimating());
  const int first = cover->CurrentFrame();
  // A frame number that changes proves the animation advances, not only that it reports running.
  ASSERT_TRUE(PumpUntil([&] { return cover->CurrentFrame() != first; }));
  // The cover is opaque: none of the list shows through it.
  const QImage shot = W().grab().toImage();
  const QColor covered = shot.pixelColor(CentreOf(W().超级列表框1));
  // Both points lie inside the list's rect and inside the cover's, so equal colours mean the
  // cover, not the list, is drawn there.
  EXPECT_EQ(covered, shot.pixelColor(QPoint(20, 60)));
  F().图片框2().SetVisible(false);
  EXPECT_FALSE(cover->IsAnimating());
}

// A double-click or Enter on a selected row activates it; a single click only selects.
TEST_F(MainWindowTest, ResultListActivation) {
  struct Case {
    const char* name;
    std::function<void(QTableWidget&)> gesture;
    int activations;
    int selectedRow;
  };
  // Centre of the row's first cell in viewport coordinates.
  auto cellCentre = [](QTableWidget& list, int row) {
    return list.visualRect(list.model()->index(row, 0)).center();
  };
  const Case cases[] = {
      {"double-click",
       [&](QTableWidget& l) {
         // Through the window, so the press that starts the double-click arrives too.
         QTest::mouseDClick(l.window()->windowHandle(), Qt::LeftButton, {},
                            l.viewport()->mapTo(l.window(), cellCentre(l, 1)));
       },
       1, 1},
      {"single click",
       [&](QTableWidget& l) { QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, cellCentre(l, 2)); },
       0, 2},
      {"Enter on a selected row",
       [&](QTableWidget& l) {
         l.selectRow(0);
         QTest::keyClick(&l, Qt::Key_Return);
       },
       1, 0},
      {"Enter without a selection",
       [&](QTableWidget& l) {
         // With no selection, SelectedRow is expected to be -1.
         l.clearSelection();
         QTest::keyClick(&l, Qt::Key_Return);
       },
       0, -1},
      {"arrow key moves the selection only",
       [&](QTableWidget& l) {
         l.selectRow(0);
         // Down from row 0 moves the selection to row 1 without activating it.
         QTest::keyClick(&l, Qt::Key_Down);
       },
       0, 1},
  };
  ListView& list = F().超级列表框1();
  // Three rows, 影片0 to 影片2, so the gestures have rows 0 to 2 to act on.
  for (int r = 0; r < 3; ++r) list.SetCell(list.AppendRow(), 0, Gbk("影片") + std::to_string(r));
  int activations = 0;
  W().events.titleActivated = [&] { ++activations; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    activations = 0;
    // Each gesture starts with focus on the list, so key clicks reach it.
    W().超级列表框1->setFocus();
    c.gesture(*W().超级列表框1);
    QApplication::processEvents();
    EXPECT_EQ(activations, c.activations);
    EXPECT_EQ(list.SelectedRow(), c.selectedRow);
  }
}

TEST_F(MainWindowTest, EpisodeBoxRaisesItsEventOnlyForTheUsersChoice) {
  int selected = 0;
  W().events.episodeSelected = [&] { ++selected; };
  ComboBox& box = F().组合框1();
  box.AddItem(Gbk("第01集"), 1);
  box.AddItem(Gbk("第02集"), 2);
  // Setting the index from code must not raise the event; only the Up key, which moves from 1 to
  // 0, does.
  box.SetCurrentIndex(1);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(box.CurrentIndex(), 1);
  W().组合框1->setFocus();
  QTest::keyClick(W().组合框1, Qt::Key_Up);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(box.CurrentIndex(), 0);
}

TEST_F(MainWindowTest, ButtonsReachTheirSlots) {
  std::vector<std::string> fired;
  WindowEvents& e = W().events;
  e.playClicked = [&] { fired.push_back("play"); };
  e.copyClicked = [&] { fired.push_back("copy"); };
  e.refreshDevicesClicked = [&] { fired.push_back("refresh"); };
  e.castClicked = [&] { fired.push_back("cast"); };
  // 按钮6 is clicked as well, but no handler set here records it, so the expected list holds four
  // names in click order.
  for (QPushButton* b : {W().按钮3, W().按钮2, W().按钮4, W().按钮5, W().按钮6}) {
    QTest::mouseClick(b, Qt::LeftButton);
  }
  EXPECT_EQ(fired, (std::vector<std::string>{"play", "copy", "refresh", "cast"}));
}

}  // namespace
}  // namespace mm::test
