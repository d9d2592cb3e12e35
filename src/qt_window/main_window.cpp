#include "qt_window/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "qt_ui/busy_animation.h"
#include "qt_ui/picture_frame.h"
#include "qt_ui/program_icon.h"

namespace mm {

namespace {

struct Column {
  const char* header;
  int width;
};

// The result list's columns. Only the first two are shown; the others hold the rest of a row
// for the handlers that read it back.
constexpr Column kColumns[] = {
    {"影视名", 300}, {"来源", 100}, {"图片", 0},   {"导演", 0}, {"主演", 0}, {"类型", 0},
    {"地区语言", 0}, {"备注", 0},   {"简介", 0},   {"时长", 0}, {"集数", 0}, {"地址", 0},
};

template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromUtf8(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                  const char* caption) {
  auto* label = Place(new QLabel(QString::fromUtf8(caption), parent), name, left, top, width,
                      height);
  // Captions come from catalogue sites too: never read them as markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// A screen reader announces the control by its caption: the label names it and is reported as
// its label (the buddy relation), so the caption is read however the control is reached.
void NameAfterCaption(QLabel* caption, QWidget* control) {
  caption->setBuddy(control);
  control->setAccessibleName(caption->text());
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, int width,
                        int height, const char* caption) {
  auto* button = Place(new QPushButton(QString::fromUtf8(caption), parent), name, left, top,
                       width, height);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

int KeyCodeOf(int qtKey) {
  if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) return 13;
  if (qtKey == Qt::Key_Escape) return 27;
  if (qtKey == Qt::Key_Tab) return 9;
  if (qtKey == Qt::Key_Backspace) return 8;
  if (qtKey >= 0x20 && qtKey < 0x7F) return qtKey;
  return 0;
}

QFont WindowFont() {
  const QStringList families = QFontDatabase::families();
  QFont font;
  for (const char* candidate :
       {"WenQuanYi Micro Hei", "Microsoft YaHei", "SimSun", "Noto Sans CJK SC", "Source Han Sans SC"}) {
    const QString family = QString::fromUtf8(candidate);
    if (families.contains(family)) {
      font.setFamily(family);
      break;
    }
  }
  font.setPixelSize(12);
  return font;
}

void KeywordBox::keyPressEvent(QKeyEvent* event) {
  if (onKeyPress) onKeyPress(event->key());
  QLineEdit::keyPressEvent(event);
}

void KeywordBox::mouseReleaseEvent(QMouseEvent* event) {
  // After the box's own handling, which may drop a selection when the click ends a drag that
  // never started; the handler's selection must be the one that stays.
  QLineEdit::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && onLeftButtonReleased) onLeftButtonReleased();
}

MainWindow::MainWindow() {
  setFont(WindowFont());
  setWindowIcon(ProgramIcon());
  setFixedSize(kClientWidth, kClientHeight);
  move(kLeft, kTop);
  CreateControls();
  CreateCastBar();
  SetUpResultList();
  SetUpAccessibility();
  WireEvents();
}

void MainWindow::CreateControls() {
  标签1 = MakeLabel(this, "标签1", 8, 8, 56, 24, "影视名称");
  编辑框1 = Place(new KeywordBox(this), "编辑框1", 64, 8, 464, 24);
  按钮1 = MakeButton(this, "按钮1", 536, 8, 88, 24, "搜  索");
  超级列表框1 = Place(new QTableWidget(this), "超级列表框1", 8, 40, 416, 248);
  图片框1 = Place(new PictureFrame(this), "图片框1", 432, 40, 192, 248);
  标签2 = MakeLabel(this, "标签2", 8, 296, 200, 24, "导演");
  标签7 = MakeLabel(this, "标签7", 216, 288, 200, 24, "时长");
  标签3 = MakeLabel(this, "标签3", 8, 320, 200, 24, "主演");
  标签10 = MakeLabel(this, "标签10", 232, 312, 392, 104, "");
  标签4 = MakeLabel(this, "标签4", 8, 344, 200, 24, "类型");
  标签5 = MakeLabel(this, "标签5", 8, 368, 200, 24, "地区语言");
  标签9 = MakeLabel(this, "标签9", 8, 392, 200, 24, "备注");
  标签11 = MakeLabel(this, "标签11", 8, 424, 80, 24, "在线播放地址");
  编辑框2 = Place(new QLineEdit(this), "编辑框2", 88, 424, 448, 24);
  按钮3 = MakeButton(this, "按钮3", 544, 424, 80, 24, "直接播放");
  标签12 = MakeLabel(this, "标签12", 8, 448, 72, 24, "文件播放地址");
  // The file address box makes room for the play lines.
  编辑框3 = Place(new QLineEdit(this), "编辑框3", 88, 448, 288, 24);
  标签15 = MakeLabel(this, "标签15", 384, 448, 32, 24, "线路");
  组合框3 = Place(new QComboBox(this), "组合框3", 416, 450, 120, 20);
  按钮2 = MakeButton(this, "按钮2", 544, 448, 80, 24, "复制地址");
  标签13 = MakeLabel(this, "标签13", 8, 480, 24, 20, "集数");
  组合框1 = Place(new QComboBox(this), "组合框1", 40, 480, 104, 20);
  标签6 = MakeLabel(this, "标签6", 152, 480, 56, 24, "投屏设备");
  组合框2 = Place(new QComboBox(this), "组合框2", 208, 480, 152, 20);
  按钮4 = MakeButton(this, "按钮4", 368, 478, 80, 24, "刷新设备");
  按钮5 = MakeButton(this, "按钮5", 456, 478, 80, 24, "投屏播放");
  按钮6 = MakeButton(this, "按钮6", 544, 478, 80, 24, "下载本集");
  图片框2 = Place(new PictureFrame(this), "图片框2", 0, 40, 632, 472);

  图片框1->SetFramed(true);

  // The synopsis runs over several lines from the top.
  标签10->setWordWrap(true);
  标签10->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // The cover is opaque, created last and raised, so it lies over everything below the top row
  // and takes every click there; it starts hidden.
  图片框2->setAutoFillBackground(true);
  QPalette coverPalette = 图片框2->palette();
  coverPalette.setColor(QPalette::Window, BusyAnimationBackground());
  图片框2->setPalette(coverPalette);
  图片框2->SetAnimation(BusyAnimation());
  图片框2->raise();
  图片框2->hide();
  图片框2->installEventFilter(this);
}

// The cast bar: a row under the device box's, every control of the form keeping its place.
void MainWindow::CreateCastBar() {
  // The status comes in two lines, down to the window's edge; each line keeps to itself (a
  // long device name is cut at the right, not pushed into the times below).
  标签14 = MakeLabel(this, "标签14", 8, 512, 288, 32, "未投屏");
  滑块条1 = Place(new QSlider(Qt::Horizontal, this), "滑块条1", 300, 512, 88, 24);
  按钮7 = MakeButton(this, "按钮7", 392, 512, 44, 24, "暂停");
  按钮8 = MakeButton(this, "按钮8", 440, 512, 44, 24, "停止");
  滑块条2 = Place(new QSlider(Qt::Horizontal, this), "滑块条2", 488, 512, 52, 24);
  选择框1 = Place(new QCheckBox(QStringLiteral("自动下一集"), this), "选择框1", 544, 512, 80, 24);
  滑块条1->setSingleStep(10);
  滑块条1->setPageStep(60);
  滑块条2->setRange(0, 100);
  滑块条2->setSingleStep(1);
  滑块条2->setPageStep(10);
  for (QWidget* control : std::initializer_list<QWidget*>{滑块条1, 按钮7, 按钮8, 滑块条2}) control->setEnabled(false);
  选择框1->setChecked(true);
}

void MainWindow::SetUpResultList() {
  QTableWidget* list = 超级列表框1;
  list->setColumnCount(static_cast<int>(std::size(kColumns)));
  QStringList headers;
  for (const Column& column : kColumns) headers << QString::fromUtf8(column.header);
  list->setHorizontalHeaderLabels(headers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(true);
  list->setWordWrap(false);
  list->setTabKeyNavigation(false);
  list->verticalHeader()->hide();
  QHeaderView* header = list->horizontalHeader();
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setMinimumSectionSize(0);
  for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
    // A column of width 0 is hidden, so no drag on the header can open it by accident.
    if (kColumns[c].width > 0) {
      list->setColumnWidth(c, kColumns[c].width);
    } else {
      list->setColumnHidden(c, true);
    }
  }
  list->installEventFilter(this);
}

void MainWindow::SetUpAccessibility() {
  NameAfterCaption(标签1, 编辑框1);
  NameAfterCaption(标签11, 编辑框2);
  NameAfterCaption(标签12, 编辑框3);
  NameAfterCaption(标签13, 组合框1);
  NameAfterCaption(标签15, 组合框3);
  NameAfterCaption(标签6, 组合框2);
  超级列表框1->setAccessibleName(QStringLiteral("搜索结果"));
  // The buttons and the check box are named by their captions (暂停 reads 继续 while paused).
  滑块条1->setAccessibleName(QStringLiteral("播放进度"));
  滑块条2->setAccessibleName(QStringLiteral("音量"));

  // Tab walks the window as it is read: the top row, the result list, then each row of the
  // lower part from left to right. The spare button comes last, as it sits.
  QWidget* const order[] = {编辑框1, 按钮1, 超级列表框1, 编辑框2, 按钮3, 编辑框3, 组合框3, 按钮2,  组合框1,
                            组合框2, 按钮4, 按钮5,       按钮6,   滑块条1, 按钮7,  按钮8, 滑块条2, 选择框1};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::WireEvents() {
  auto fire = [](const std::function<void()>& slot) {
    if (slot) slot();
  };
  编辑框1->onKeyPress = [this](int qtKey) {
    if (events.keywordKeyPressed) events.keywordKeyPressed(KeyCodeOf(qtKey));
  };
  编辑框1->onLeftButtonReleased = [this, fire] { fire(events.keywordMouseReleased); };
  connect(按钮1, &QPushButton::clicked, this, [this, fire] { fire(events.searchClicked); });
  connect(超级列表框1, &QAbstractItemView::doubleClicked, this,
          [this, fire](const QModelIndex& index) {
            if (index.isValid()) fire(events.titleActivated);
          });
  // activated(), not currentIndexChanged(): selecting an entry from code raises nothing.
  connect(组合框1, &QComboBox::activated, this, [this, fire] { fire(events.episodeSelected); });
  connect(组合框3, &QComboBox::activated, this, [this, fire] { fire(events.lineSelected); });
  connect(按钮3, &QPushButton::clicked, this, [this, fire] { fire(events.playClicked); });
  connect(按钮2, &QPushButton::clicked, this, [this, fire] { fire(events.copyClicked); });
  connect(按钮4, &QPushButton::clicked, this, [this, fire] { fire(events.refreshDevicesClicked); });
  connect(按钮5, &QPushButton::clicked, this, [this, fire] { fire(events.castClicked); });
  connect(按钮6, &QPushButton::clicked, this, [this, fire] { fire(events.downloadEpisodeClicked); });
  connect(组合框2, &QComboBox::activated, this, [this, fire] { fire(events.deviceSelected); });
  connect(按钮7, &QPushButton::clicked, this, [this, fire] { fire(events.pauseClicked); });
  connect(按钮8, &QPushButton::clicked, this, [this, fire] { fire(events.stopClicked); });
  WireSlider(滑块条1, &events.progressChosen);
  WireSlider(滑块条2, &events.volumeChosen);
  connect(选择框1, &QCheckBox::toggled, this, [this](bool on) {
    if (events.autoNextToggled) events.autoNextToggled(on);
  });
}

// A drag acts when the user lets go; any other change (a key, a click beside the handle, a
// screen reader setting the value) at once. Values set by the program raise nothing.
void MainWindow::WireSlider(QSlider* slider, const std::function<void(int)>* slot) {
  connect(slider, &QSlider::sliderReleased, this, [slider, slot] {
    if (*slot) (*slot)(slider->value());
  });
  connect(slider, &QSlider::valueChanged, this, [slider, slot](int value) {
    if (!slider->isSliderDown() && *slot) (*slot)(value);
  });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == 超级列表框1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        超级列表框1->selectionModel()->hasSelection() && events.titleActivated) {
      events.titleActivated();
    }
  } else if (watched == windowHandle() && event->type() == QEvent::Expose && !exposed_ &&
             windowHandle()->isExposed()) {
    exposed_ = true;
    windowHandle()->removeEventFilter(this);
    // After the expose has been handled, so that the first frame is drawn before whatever the
    // handler shows.
    QTimer::singleShot(0, this, [this] {
      if (events.firstExposed) events.firstExposed();
    });
  } else if (watched == 图片框2 && event->type() == QEvent::Show) {
    // Keys must not reach a control the cover hides.
    QWidget* focused = focusWidget();
    const std::vector<QWidget*> reachable = ReachableUnderCover();
    if (focused && std::find(reachable.begin(), reachable.end(), focused) == reachable.end()) {
      编辑框1->setFocus(Qt::OtherFocusReason);
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Unfinished downloads make the user confirm; they go on at the next start.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (events.closeRequested && !events.closeRequested()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  // The native window exists from here on; its expose events tell when it is really on the
  // screen, which the widget's own show event does not.
  if (!exposed_ && windowHandle()) windowHandle()->installEventFilter(this);
  QWidget::showEvent(event);
}

std::vector<QWidget*> MainWindow::ReachableUnderCover() const {
  std::vector<QWidget*> reachable{编辑框1, 按钮1};
  for (QWidget* control : {static_cast<QWidget*>(滑块条1), static_cast<QWidget*>(按钮7), static_cast<QWidget*>(按钮8),
                           static_cast<QWidget*>(滑块条2), static_cast<QWidget*>(选择框1)}) {
    if (control->isEnabled()) reachable.push_back(control);
  }
  return reachable;
}

bool MainWindow::focusNextPrevChild(bool next) {
  if (图片框2->isHidden()) return QWidget::focusNextPrevChild(next);
  const std::vector<QWidget*> reachable = ReachableUnderCover();
  const auto at = std::find(reachable.begin(), reachable.end(), focusWidget());
  const int count = static_cast<int>(reachable.size());
  const int from = at == reachable.end() ? 0 : static_cast<int>(at - reachable.begin());
  reachable[(from + (next ? 1 : count - 1)) % count]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace mm
