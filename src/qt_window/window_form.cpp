/*
 * Binds each window control to a wrapper carrying the window thread and this form's gate, and
 * sends the form's own calls (title, messages, posted tasks) through the same thread and gate.
 * Text is converted outside the lambdas, so only the Qt calls run inside them.
 */
#include "qt_window/window_form.h"

#include <QPushButton>
#include <utility>

#include "qt_ui/message_box.h"

namespace mm {

// The wrappers take gate_.get(), which works only because gate_ is declared, and so built, before
// every wrapper. A null gate, the default, is passed on as null.
WindowForm::WindowForm(MainWindow& w, const WindowThread& thread,
                       std::shared_ptr<const RunGate> gate)
    : window_(&w),
      thread_(thread),
      gate_(std::move(gate)),
      标签1_(w.标签1, thread, gate_.get()),
      编辑框1_(w.编辑框1, thread, gate_.get()),
      按钮1_(w.按钮1, thread, gate_.get()),
      超级列表框1_(w.超级列表框1, thread, gate_.get()),
      图片框1_(w.图片框1, thread, gate_.get()),
      标签2_(w.标签2, thread, gate_.get()),
      标签7_(w.标签7, thread, gate_.get()),
      标签3_(w.标签3, thread, gate_.get()),
      标签10_(w.标签10, thread, gate_.get()),
      标签4_(w.标签4, thread, gate_.get()),
      标签5_(w.标签5, thread, gate_.get()),
      标签9_(w.标签9, thread, gate_.get()),
      标签11_(w.标签11, thread, gate_.get()),
      编辑框2_(w.编辑框2, thread, gate_.get()),
      按钮3_(w.按钮3, thread, gate_.get()),
      标签12_(w.标签12, thread, gate_.get()),
      编辑框3_(w.编辑框3, thread, gate_.get()),
      按钮2_(w.按钮2, thread, gate_.get()),
      标签13_(w.标签13, thread, gate_.get()),
      组合框1_(w.组合框1, thread, gate_.get()),
      标签15_(w.标签15, thread, gate_.get()),
      组合框3_(w.组合框3, thread, gate_.get()),
      标签6_(w.标签6, thread, gate_.get()),
      组合框2_(w.组合框2, thread, gate_.get()),
      按钮4_(w.按钮4, thread, gate_.get()),
      按钮5_(w.按钮5, thread, gate_.get()),
      按钮6_(w.按钮6, thread, gate_.get()),
      图片框2_(w.图片框2, thread, gate_.get()),
      标签14_(w.标签14, thread, gate_.get()),
      滑块条1_(w.滑块条1, thread, gate_.get()),
      按钮7_(w.按钮7, thread, gate_.get()),
      按钮8_(w.按钮8, thread, gate_.get()),
      滑块条2_(w.滑块条2, thread, gate_.get()),
      选择框1_(w.选择框1, thread, gate_.get()) {}

void WindowForm::SetTitle(const std::string& title) {
  QString text = ToQString(title);
  thread_.Run(gate_.get(), [&] {
    // window_ is a QPointer, so once the window is destroyed it reads null and the title is left
    // alone.
    if (window_) window_->setWindowTitle(text);
  });
}

std::string WindowForm::Title() const {
  // Get is handed an empty title as its default, and a destroyed window also yields an empty
  // title.
  return FromQString(thread_.Get(gate_.get(), QString(), [&] {
    return window_ ? window_->windowTitle() : QString();
  }));
}

void WindowForm::ShowMessage(const std::string& text) {
  thread_.Run(gate_.get(), [&] { ShowInformation(text); });
}

bool WindowForm::Confirm(const std::string& text) {
  // The question is parented to the window, which is null once destroyed; Get is given false as
  // its default answer.
  return thread_.Get(gate_.get(), false, [&] { return AskQuestion(text, window_); });
}

void WindowForm::PostToWindowThread(std::function<void()> task) {
  // Post takes the shared gate itself, where Run and Get take its raw pointer.
  thread_.Post(gate_, std::move(task));
}

}  // namespace mm
