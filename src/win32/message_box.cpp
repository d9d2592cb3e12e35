/*
 * Shows program text in a message box or asks a yes/no question, unless a hook answers first.
 */
#include "win32/message_box.h"

#include <windows.h>

#include "program/information_hook.h"
#include "win32/wide_text.h"

namespace mm::win {

void ShowInformation(const std::string& text) {
  if (PassToInformationHook(text)) return;
  MessageBoxW(nullptr, ToWide(text).c_str(), L"信息：", MB_OK | MB_TASKMODAL);
}

bool AskQuestion(const std::string& text, HWND owner) {
  if (const std::optional<bool> answer = PassToQuestionHook(text)) return *answer;
  // The second button, 否, is the default, so Enter answers no.
  return MessageBoxW(owner, ToWide(text).c_str(), L"信息：", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace mm::win
