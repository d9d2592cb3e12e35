#pragma once
// The program's one kind of message: an information box with the caption "信息：", an OK button
// only, no owner window, modal for the whole program. Tests replace it so they never wait on a
// real dialog.

#include <string>

#include "program/information_hook.h"

namespace mm {

// Shows `text` (program text) and returns when the user has dismissed it. Window thread only.
void ShowInformation(const std::string& text);

}  // namespace mm
