#include "win32/message_box.h"

#include <windows.h>

#include <utility>

#include "win32/wide_text.h"

namespace mm::win {

namespace {

std::function<void(const std::string&)>& Hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace

void ShowInformation(const std::string& text) {
  if (Hook()) {
    Hook()(text);
    return;
  }
  MessageBoxW(nullptr, ToWide(text).c_str(), L"信息：", MB_OK | MB_TASKMODAL);
}

void SetInformationHook(std::function<void(const std::string&)> hook) { Hook() = std::move(hook); }

}  // namespace mm::win
