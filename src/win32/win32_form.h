#pragma once
// The form seam over the Win32 window. Every operation runs on the window thread (see
// WindowThread), and every text crosses here between program text (code page 936) and the
// window's UTF-16: nowhere else in the Windows program.
//
// The program keeps one form for the window thread's handlers and the discovery; every search
// run gets its own, bound to that run's gate, so that once the run is superseded none of its
// calls reaches the window.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "form/main_form.h"
#include "program/window_thread.h"
#include "win32/main_window.h"
#include "win32/picture.h"
#include "win32/wide_text.h"

namespace mm::win {

// What every adapter shares: the control, the window thread and the gate of the run it serves.
template <class Interface, class Widget>
class ControlAdapter : public Interface {
 public:
  ControlAdapter(Widget& control, const WindowThread& thread, const RunGate* gate)
      : control_(control), thread_(thread), gate_(gate) {}

  void SetText(const std::string& text) override {
    std::wstring wide = ToWide(text);
    Run([&] { control_.SetText(wide); });
  }
  std::string Text() const override { return FromWide(Get(std::wstring(), [&] { return control_.Text(); })); }
  void SetVisible(bool visible) override {
    Run([&] { control_.SetVisible(visible); });
  }
  bool IsVisible() const override {
    return Get(false, [&] { return control_.IsVisible(); });
  }

 protected:
  HWND hwnd() const { return control_.hwnd(); }

  // Nothing runs once the control's window is gone.
  template <class Call>
  void Run(Call&& call) const {
    thread_.Run(gate_, [&] {
      if (control_.hwnd()) call();
    });
  }
  template <class Result, class Call>
  Result Get(Result fallback, Call&& call) const {
    return thread_.Get(gate_, fallback, [&]() -> Result { return control_.hwnd() ? call() : fallback; });
  }

  Widget& control_;

 private:
  const WindowThread& thread_;
  const RunGate* gate_;
};

class LabelAdapter : public ControlAdapter<Control, WindowBase> {
 public:
  using ControlAdapter::ControlAdapter;
};

// A control that can be switched off: the cast bar's buttons, its trackbars and its check box.
template <class Interface, class Widget>
class SwitchableAdapter : public ControlAdapter<Interface, Widget> {
 public:
  using ControlAdapter<Interface, Widget>::ControlAdapter;
  void SetEnabled(bool enabled) override {
    this->Run([&] { EnableWindow(this->hwnd(), enabled); });
  }
  bool IsEnabled() const override {
    return this->Get(false, [&] { return IsWindowEnabled(this->hwnd()) != FALSE; });
  }
};

using ButtonAdapter = SwitchableAdapter<SwitchableControl, WindowBase>;

// A trackbar's window text is its accessible name, not a caption: SetText leaves it.
class TrackbarAdapter : public SwitchableAdapter<Slider, Trackbar> {
 public:
  using SwitchableAdapter::SwitchableAdapter;
  void SetText(const std::string&) override {}
  std::string Text() const override { return {}; }
  void SetRange(int minimum, int maximum) override;
  int Maximum() const override;
  void SetValue(int value) override;
  int Value() const override;
};

class CheckBoxAdapter : public SwitchableAdapter<mm::CheckBox, win::CheckBox> {
 public:
  using SwitchableAdapter::SwitchableAdapter;
  void SetChecked(bool checked) override;
  bool IsChecked() const override;
};

class EditAdapter : public ControlAdapter<EditBox, Edit> {
 public:
  using ControlAdapter::ControlAdapter;
  void Select(int start, int length) override;
  std::string SelectedText() const override;
};

class PictureAdapter : public ControlAdapter<mm::PictureBox, win::PictureBox> {
 public:
  using ControlAdapter::ControlAdapter;
  void SetText(const std::string&) override {}
  std::string Text() const override { return {}; }
  // Decoded on the caller's thread, or taken from Prepare when it decoded the same bytes.
  bool SetPicture(const Bytes& data) override;
  void ClearPicture() override;
  bool HasPicture() const override;
  void Prepare(const Bytes& data) override;

 private:
  // The picture Prepare made of these bytes (null when they did not decode), if it made one.
  std::optional<std::shared_ptr<const Picture>> TakePrepared(const Bytes& data);

  // What Prepare decoded last, for the SetPicture that follows it on the window thread.
  struct Prepared {
    std::mutex mutex;
    Bytes data;
    std::shared_ptr<const Picture> picture;
  };
  std::shared_ptr<Prepared> prepared_ = std::make_shared<Prepared>();
};

// The busy cover: showing it also takes the covered controls out of reach.
class CoverAdapter : public PictureAdapter {
 public:
  CoverAdapter(MainWindow& window, const WindowThread& thread, const RunGate* gate)
      : PictureAdapter(window.图片框2, thread, gate), window_(window) {}
  void SetVisible(bool visible) override;

 private:
  MainWindow& window_;
};

class DropDownAdapter : public ControlAdapter<ComboBox, DropDown> {
 public:
  using ControlAdapter::ControlAdapter;
  // A drop-down list has no free text: this selects the entry of that text, if there is one.
  void SetText(const std::string& text) override;
  std::string Text() const override;  // the current entry's
  void ClearItems() override;
  int AddItem(const std::string& text, int value) override;
  int ItemCount() const override;
  std::string ItemText(int index) const override;
  int ItemValue(int index) const override;
  void SetCurrentIndex(int index) override;  // raises no selection event
  int CurrentIndex() const override;
};

class ListAdapter : public ControlAdapter<mm::ListView, win::ListView> {
 public:
  using ControlAdapter::ControlAdapter;
  void SetText(const std::string&) override {}
  std::string Text() const override { return {}; }
  void DeleteAllRows() override;
  int AppendRow() override;
  void SetCell(int row, int column, const std::string& text) override;
  // Converted on the caller's thread, then one hand-over for the whole batch.
  void AppendRows(const std::vector<RowCells>& rows) override;
  std::string Cell(int row, int column) const override;
  int RowCount() const override;
  int SelectedRow() const override;
  void SelectRow(int row) override;
};

class Win32Form : public MainForm {
 public:
  Win32Form(MainWindow& window, const WindowThread& thread,
            std::shared_ptr<const RunGate> gate = nullptr);

  void SetTitle(const std::string& title) override;
  std::string Title() const override;

  Control& 标签1() override { return 标签1_; }
  EditBox& 编辑框1() override { return 编辑框1_; }
  Control& 按钮1() override { return 按钮1_; }
  mm::ListView& 超级列表框1() override { return 超级列表框1_; }
  mm::PictureBox& 图片框1() override { return 图片框1_; }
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
  Control& 标签15() override { return 标签15_; }
  ComboBox& 组合框3() override { return 组合框3_; }
  Control& 标签13() override { return 标签13_; }
  ComboBox& 组合框1() override { return 组合框1_; }
  Control& 标签6() override { return 标签6_; }
  ComboBox& 组合框2() override { return 组合框2_; }
  Control& 按钮4() override { return 按钮4_; }
  Control& 按钮5() override { return 按钮5_; }
  Control& 按钮6() override { return 按钮6_; }
  mm::PictureBox& 图片框2() override { return 图片框2_; }
  Control& 标签14() override { return 标签14_; }
  Slider& 滑块条1() override { return 滑块条1_; }
  SwitchableControl& 按钮7() override { return 按钮7_; }
  SwitchableControl& 按钮8() override { return 按钮8_; }
  Slider& 滑块条2() override { return 滑块条2_; }
  mm::CheckBox& 选择框1() override { return 选择框1_; }

  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  void PostToWindowThread(std::function<void()> task) override;

 private:
  MainWindow& window_;
  const WindowThread& thread_;
  std::shared_ptr<const RunGate> gate_;

  LabelAdapter 标签1_;
  EditAdapter 编辑框1_;
  LabelAdapter 按钮1_;
  ListAdapter 超级列表框1_;
  PictureAdapter 图片框1_;
  LabelAdapter 标签2_;
  LabelAdapter 标签7_;
  LabelAdapter 标签3_;
  LabelAdapter 标签10_;
  LabelAdapter 标签4_;
  LabelAdapter 标签5_;
  LabelAdapter 标签9_;
  LabelAdapter 标签11_;
  EditAdapter 编辑框2_;
  LabelAdapter 按钮3_;
  LabelAdapter 标签12_;
  EditAdapter 编辑框3_;
  LabelAdapter 标签15_;
  DropDownAdapter 组合框3_;
  LabelAdapter 按钮2_;
  LabelAdapter 标签13_;
  DropDownAdapter 组合框1_;
  LabelAdapter 标签6_;
  DropDownAdapter 组合框2_;
  LabelAdapter 按钮4_;
  LabelAdapter 按钮5_;
  LabelAdapter 按钮6_;
  CoverAdapter 图片框2_;
  LabelAdapter 标签14_;
  TrackbarAdapter 滑块条1_;
  ButtonAdapter 按钮7_;
  ButtonAdapter 按钮8_;
  TrackbarAdapter 滑块条2_;
  CheckBoxAdapter 选择框1_;
};

}  // namespace mm::win
