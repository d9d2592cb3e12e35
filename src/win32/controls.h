#pragma once
// The window's kinds of control, one small class each over a common base. A control is made from
// a CreateArgs record; its events are function members (onClick, onSelectionChanged, ...) that
// the parent window reaches by reflecting WM_COMMAND and WM_NOTIFY to the control that sent
// them. Messages a control gets itself come through its subclass procedure (OnMessage).
//
// Places are given at 96 dpi and scaled by the window's dpi; Reposition() applies a new scale.

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "win32/picture.h"

namespace mm::win {

// Left, top, width and height in pixels at 96 dpi.
struct Place {
  int left = 0, top = 0, width = 0, height = 0;
};

int Scaled(int pixels, UINT dpi);
// The dpi `hwnd` is shown at (the system's, where Windows cannot say per window).
UINT DpiOf(HWND hwnd);
// A top-level window's outer rectangle for a client area of `width` x `height` pixels at `dpi`
// (left and top are the frame's, negative, from the client area's corner).
RECT OuterRect(int width, int height, DWORD style, DWORD exStyle, UINT dpi);

struct CreateArgs {
  HWND parent = nullptr;
  Place place;
  UINT dpi = 96;
  std::wstring text;
  DWORD style = 0;    // added to WS_CHILD | WS_VISIBLE
  DWORD exStyle = 0;
};

class WindowBase {
 public:
  WindowBase() = default;
  virtual ~WindowBase();
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The control a window handle belongs to, or null.
  static WindowBase* From(HWND hwnd);

  void SetText(const std::wstring& text);
  std::wstring Text() const;
  // The control's own flag: a control counts as shown even while its window is not.
  void SetVisible(bool visible);
  bool IsVisible() const;
  void SetFont(HFONT font);
  void Reposition(UINT dpi);
  const Place& place() const { return place_; }

  // Reflected by the parent window. `code` is the notification code of WM_COMMAND.
  virtual void OnCommand(WORD code) { (void)code; }
  // Reflected WM_HSCROLL of a trackbar; `code` is the scroll code.
  virtual void OnScroll(WORD code) { (void)code; }
  // True when handled, with the message's result in `result`.
  virtual bool OnNotify(NMHDR* header, LRESULT& result) {
    (void)header, (void)result;
    return false;
  }

 protected:
  bool Create(const wchar_t* className, const CreateArgs& args);
  // Messages the control itself gets. True when handled, with the result in `result`; else the
  // control's own procedure runs.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    (void)message, (void)wParam, (void)lParam, (void)result;
    return false;
  }
  LRESULT CallDefault(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);
  HWND hwnd_ = nullptr;
  Place place_;
};

// A caption. Single-line captions are centred vertically and end in "..." when too long; a
// multi-line one wraps from the top. "&" is shown as it is.
class Label : public WindowBase {
 public:
  bool Create(CreateArgs args, bool multiLine = false);
};

class Button : public WindowBase {
 public:
  bool Create(CreateArgs args);
  std::function<void()> onClick;
  void OnCommand(WORD code) override;
};

class Edit : public WindowBase {
 public:
  bool Create(CreateArgs args);
  // A key before the box handles it (the box still gets it); the left button after the box.
  std::function<void(int virtualKey)> onKeyDown;
  std::function<void()> onLeftButtonUp;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

// A check box that checks and unchecks itself.
class CheckBox : public WindowBase {
 public:
  bool Create(CreateArgs args);
  // The user checked or unchecked it (setting it from code raises nothing).
  std::function<void(bool checked)> onToggled;
  void OnCommand(WORD code) override;
  void SetChecked(bool checked);
  bool IsChecked() const;
};

// A horizontal trackbar over whole numbers. It shows no text; its window text is its name for
// accessibility tools.
class Trackbar : public WindowBase {
 public:
  bool Create(CreateArgs args);
  // A value the user chose: when the thumb is let go after a drag; at once for a key, a click
  // beside the thumb, or a position set from outside (an assistive tool sends TBM_SETPOS).
  std::function<void(int value)> onValueChosen;
  void OnScroll(WORD code) override;
  // Set from code: raises nothing, and does nothing while the user drags the thumb.
  void SetValue(int value);
  int Value() const;
  void SetRange(int minimum, int maximum);
  int Maximum() const;
  // How far an arrow key and a Page key (or a click beside the thumb) move it.
  void SetSteps(int line, int page);
  bool IsDragging() const { return dragging_; }

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void Choose();
  bool dragging_ = false;
  bool settingFromCode_ = false;
};

// A drop-down list (no free text). `place.height` is the closed box; the open list below it is
// taller.
class DropDown : public WindowBase {
 public:
  bool Create(CreateArgs args);
  // The user chose an entry (selecting from code raises nothing).
  std::function<void()> onSelectionChanged;
  void OnCommand(WORD code) override;
};

struct ListColumn {
  const wchar_t* header;
  int width;  // at 96 dpi; 0 keeps the column as storage the user cannot open
};

// A report-style list view: full-row selection, grid lines, single selection.
class ListView : public WindowBase {
 public:
  bool Create(CreateArgs args, const ListColumn* columns, int columnCount);
  // A double-click on a row, or Enter on the selected row.
  std::function<void()> onItemActivated;
  bool OnNotify(NMHDR* header, LRESULT& result) override;
  void ScaleColumns(UINT dpi);

 private:
  const ListColumn* columns_ = nullptr;
  int columnCount_ = 0;
};

// A picture box: one still picture scaled to fit (keeping its proportions, centred), or a
// looping animation drawn by a function. It takes every click on it, so whatever lies under it
// cannot be reached.
class PictureBox : public WindowBase {
 public:
  struct Animation {
    std::function<void(HDC dc, const RECT& box, int frame)> drawFrame;
    int frameCount = 0;
    int frameMs = 0;
  };

  bool Create(CreateArgs args);
  void SetPicture(std::shared_ptr<const Picture> picture);  // replaces an animation too
  void SetAnimation(Animation animation);
  void Clear();
  bool HasPicture() const { return picture_ != nullptr || animation_.frameCount > 0; }
  // A thin border shows where the picture goes while there is none.
  void SetFramed(bool framed) { framed_ = framed; }
  int CurrentFrame() const { return frame_; }
  bool IsAnimating() const { return timerOn_; }

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void Paint(HDC dc);
  void UpdateTimer();

  std::shared_ptr<const Picture> picture_;
  Animation animation_;
  int frame_ = 0;
  bool framed_ = false;
  bool timerOn_ = false;
};

// Gives `control` its name for screen readers outright (Dynamic Annotation), for a control
// that has no caption of its own or whose label before it names something else.
void NameForScreenReaders(HWND control, const std::wstring& name);

// A parent window's WM_COMMAND, WM_HSCROLL and WM_NOTIFY, handed to the control that sent them.
// True when a control handled it, with the message's result in `result`.
bool ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// Registers the picture box's window class once; the window calls it before making controls.
void RegisterPictureBoxClass();

}  // namespace mm::win
