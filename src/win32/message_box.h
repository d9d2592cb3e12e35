#pragma once
// The program's one kind of message on Windows: caption "信息：", an OK button only, no icon, no
// owner window, modal for the whole task. Tests replace it so they never wait on a real dialog.

#include <windows.h>

#include <string>

#include "program/information_hook.h"

namespace mm::win {

// Shows `text` (program text) as it is and returns when the user has dismissed it.
void ShowInformation(const std::string& text);

// Asks `text` with 是 and 否 (the system's Yes and No), modal over `owner`; true for 是.
bool AskQuestion(const std::string& text, HWND owner);

// What tests replace the dialog with (program/information_hook.h).
using mm::SetInformationHook;
using mm::SetQuestionHook;

}  // namespace mm::win
