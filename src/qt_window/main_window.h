#pragma once
// The program's one window and its 26 controls, placed at their client positions with their
// design captions. The window holds no logic: every control event goes to a slot in
// WindowEvents, which the application fills.

#include <QFont>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <vector>

#include "program/window_events.h"

class QCheckBox;
class QComboBox;
class QSlider;
class QLabel;
class QPushButton;
class QTableWidget;

namespace mm {

class PictureFrame;


// The key code of a key press as the keyword box's handler expects it: 13 for Enter (either
// key), the character code for the ASCII keys, 0 for the others.
int KeyCodeOf(int qtKey);

// A CJK font, so that the Chinese captions never come out as boxes: WenQuanYi Micro Hei where
// it is installed, else another common CJK face, 12 pixels high (the controls are 20 to 24
// pixels high).
QFont WindowFont();

// The keyword box: reports a key before handling it, and a left-button release after it.
class KeywordBox : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  std::function<void(int qtKey)> onKeyPress;
  std::function<void()> onLeftButtonReleased;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class MainWindow : public QWidget {
 public:
  // Client area 632 x 544 (with a Windows frame the outer size is 638 x 571), at (50, 50):
  // the form's 632 x 512 and the cast bar's row under it.
  static constexpr int kClientWidth = 632;
  static constexpr int kClientHeight = 544;
  static constexpr int kLeft = 50;
  static constexpr int kTop = 50;

  MainWindow();

  WindowEvents events;

  // The controls, named as on the window form. Owned by the window.
  QLabel* 标签1;
  KeywordBox* 编辑框1;
  QPushButton* 按钮1;
  QTableWidget* 超级列表框1;
  PictureFrame* 图片框1;
  QLabel* 标签2;
  QLabel* 标签7;
  QLabel* 标签3;
  QLabel* 标签10;
  QLabel* 标签4;
  QLabel* 标签5;
  QLabel* 标签9;
  QLabel* 标签11;
  QLineEdit* 编辑框2;
  QPushButton* 按钮3;
  QLabel* 标签12;
  QLineEdit* 编辑框3;
  QPushButton* 按钮2;
  QLabel* 标签15;
  QComboBox* 组合框3;
  QLabel* 标签13;
  QComboBox* 组合框1;
  QLabel* 标签6;
  QComboBox* 组合框2;
  QPushButton* 按钮4;
  QPushButton* 按钮5;
  QPushButton* 按钮6;
  PictureFrame* 图片框2;  // the busy cover, above every other control
  // The cast bar.
  QLabel* 标签14;       // the cast's status
  QSlider* 滑块条1;     // 播放进度, in seconds
  QPushButton* 按钮7;   // 暂停 / 继续
  QPushButton* 按钮8;   // 停止
  QSlider* 滑块条2;     // 音量, 0 to 100
  QCheckBox* 选择框1;   // 自动下一集

 protected:
  // While the cover is up, Tab moves only between the keyword box, Search and the cast bar's
  // enabled controls (the bar lies below the cover).
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void SetUpResultList();
  void SetUpAccessibility();
  void CreateCastBar();
  std::vector<QWidget*> ReachableUnderCover() const;
  void WireEvents();
  void WireSlider(QSlider* slider, const std::function<void(int)>* slot);

  bool exposed_ = false;  // firstExposed has been raised
};

}  // namespace mm
