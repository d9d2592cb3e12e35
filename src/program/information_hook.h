#pragma once
// Where the program's messages go instead of a dialog while a test (or the soak run) asks so:
// both windows' message boxes give the text to the hook when one is set, so no test ever waits
// on a real dialog.

#include <functional>
#include <optional>
#include <string>

namespace mm {

// Replaces the dialog with `hook` (which receives the program text); an empty hook restores the
// real dialog.
void SetInformationHook(std::function<void(const std::string&)> hook);

// True when a hook is set and has taken `text`: then no dialog is to be shown.
bool PassToInformationHook(const std::string& text);

// The same for the program's questions (是/否): the hook receives the text and gives the answer.
void SetQuestionHook(std::function<bool(const std::string&)> hook);
// The hook's answer when one is set; nothing when a dialog is to ask.
std::optional<bool> PassToQuestionHook(const std::string& text);

}  // namespace mm
