#pragma once
// Owners of the GDI, image list, theme and COM handles the window uses: each frees its handle once, and none can
// be copied.

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <memory>
#include <type_traits>

namespace mm::win {

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const {
    if (object) DeleteObject(object);
  }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;
using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter>;

struct ImageListDeleter {
  void operator()(HIMAGELIST list) const {
    if (list) ImageList_Destroy(list);
  }
};
using UniqueImageList = std::unique_ptr<std::remove_pointer_t<HIMAGELIST>, ImageListDeleter>;

struct ThemeDeleter {
  void operator()(HTHEME theme) const {
    if (theme) CloseThemeData(theme);
  }
};
// A visual style's data for one class of control; null while themes are off.
using UniqueTheme = std::unique_ptr<std::remove_pointer_t<HTHEME>, ThemeDeleter>;

// A COM interface pointer, released once.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface* Get() const { return pointer_; }
  // For the functions that hand out an interface through an out-parameter.
  Interface** Out() {
    Reset();
    return &pointer_;
  }
  void Reset() {
    if (pointer_) pointer_->Release();
    pointer_ = nullptr;
  }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};

// COM entered on this thread for one use, and left again if this entered it.
class ComScope {
 public:
  ComScope() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (entered_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool entered_;
};

}  // namespace mm::win
