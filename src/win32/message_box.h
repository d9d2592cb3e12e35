#pragma once
// The program's one kind of message on Windows: caption "信息：", an OK button only, no icon, no
// owner window, modal for the whole task. Tests replace it so they never wait on a real dialog.

#include <functional>
#include <string>

namespace mm::win {

// Shows `text` (program text) as it is and returns when the user has dismissed it.
void ShowInformation(const std::string& text);

// Replaces the dialog with `hook` (which receives the program text); an empty hook restores the
// real dialog.
void SetInformationHook(std::function<void(const std::string&)> hook);

}  // namespace mm::win
