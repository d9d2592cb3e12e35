/*
 * Adapts MainWindow to the MainForm interface. Each accessor returns a Qt-backed wrapper, built in
 * the constructor around the widget of the same name, so handlers work through Control, EditBox,
 * ListView and the like instead of the widgets. Every wrapper and every form call shares this
 * form's window thread and gate. The widgets stay owned by the window, and the form keeps only a
 * guarded pointer to it.
 */
#pragma once
// The form seam over the real window. The program keeps one for the window thread's handlers
// (and later the discovery thread); every search run gets its own, bound to that run's gate, so
// that once the run is superseded none of its calls reaches the window.

#include <QPointer>
#include <memory>

#include "qt_window/main_window.h"
#include "form/main_form.h"
#include "qt_ui/qt_controls.h"
#include "qt_ui/window_thread.h"

namespace mm {

class WindowForm : public MainForm {
 public:
  // With no gate given, null is passed to every wrapper and to each thread call.
  WindowForm(MainWindow& window, const WindowThread& thread,
             std::shared_ptr<const RunGate> gate = nullptr);

  void SetTitle(const std::string& title) override;
  std::string Title() const override;

  Control& 标签1() override { return 标签1_; }
  EditBox& 编辑框1() override { return 编辑框1_; }
  Control& 按钮1() override { return 按钮1_; }
  ListView& 超级列表框1() override { return 超级列表框1_; }
  PictureBox& 图片框1() override { return 图片框1_; }
  Control& 标签2() override { return 标签2_; }
  Control& 标签7() override { return 标签7_; }
  Control& 标签3() override { return 标签3_; }
  Control& 标签10() override { return 标签10_; }
  Control& 标签4() override { return 标签4_; }
  Control& 标签5() override { return 标签5_; }
  Control& 标签9() override { return 标签9_; }
  Control& 标签11() override { return 标签11_; }
  EditBox& 编辑框2() override { return 编辑框2_; }
  Control& 按钮3() override { return 按钮3_; }
  Control& 标签12() override { return 标签12_; }
  EditBox& 编辑框3() override { return 编辑框3_; }
  Control& 按钮2() override { return 按钮2_; }
  Control& 标签13() override { return 标签13_; }
  ComboBox& 组合框1() override { return 组合框1_; }
  Control& 标签15() override { return 标签15_; }
  ComboBox& 组合框3() override { return 组合框3_; }
  Control& 标签6() override { return 标签6_; }
  ComboBox& 组合框2() override { return 组合框2_; }
  Control& 按钮4() override { return 按钮4_; }
  Control& 按钮5() override { return 按钮5_; }
  Control& 按钮6() override { return 按钮6_; }
  PictureBox& 图片框2() override { return 图片框2_; }
  Control& 标签14() override { return 标签14_; }
  Slider& 滑块条1() override { return 滑块条1_; }
  // 按钮7 and 按钮8 are exposed as SwitchableControl, which QtButton must therefore implement, while
  // the other buttons are plain Controls.
  SwitchableControl& 按钮7() override { return 按钮7_; }
  SwitchableControl& 按钮8() override { return 按钮8_; }
  Slider& 滑块条2() override { return 滑块条2_; }
  CheckBox& 选择框1() override { return 选择框1_; }

  // Through ShowInformation, so tests can replace the dialog.
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  void PostToWindowThread(std::function<void()> task) override;

 private:
  // Becomes null when the window is destroyed, and the form's own calls test it before touching
  // the window.
  QPointer<MainWindow> window_;
  // Held by reference, so the WindowThread must outlive this form.
  const WindowThread& thread_;
  // Must stay declared before the wrappers, which are built with its raw pointer.
  std::shared_ptr<const RunGate> gate_;

  // Declared in the same order as the constructor's initialisers, so each wrapper is built from
  // the widget of the same name.
  QtLabel 标签1_;
  QtEditBox 编辑框1_;
  QtButton 按钮1_;
  QtListView 超级列表框1_;
  QtPictureBox 图片框1_;
  QtLabel 标签2_;
  QtLabel 标签7_;
  QtLabel 标签3_;
  QtLabel 标签10_;
  QtLabel 标签4_;
  QtLabel 标签5_;
  QtLabel 标签9_;
  QtLabel 标签11_;
  QtEditBox 编辑框2_;
  QtButton 按钮3_;
  QtLabel 标签12_;
  QtEditBox 编辑框3_;
  QtButton 按钮2_;
  QtLabel 标签13_;
  QtComboBox 组合框1_;
  QtLabel 标签15_;
  QtComboBox 组合框3_;
  QtLabel 标签6_;
  QtComboBox 组合框2_;
  QtButton 按钮4_;
  QtButton 按钮5_;
  QtButton 按钮6_;
  QtPictureBox 图片框2_;
  QtLabel 标签14_;
  QtSlider 滑块条1_;
  QtButton 按钮7_;
  QtButton 按钮8_;
  QtSlider 滑块条2_;
  QtCheckBox 选择框1_;
};

}  // namespace mm
