#pragma once
// The program's one kind of message: an information box with the caption "信息：", an OK button
// only, no owner window, modal for the whole program. Tests replace it so they never wait on a
// real dialog.

#include <string>

#include "program/information_hook.h"

class QWidget;

namespace mm {

// Shows `text` (program text) and returns when the user has dismissed it. Window thread only.
void ShowInformation(const std::string& text);

// Asks `text` with 是 and 否 (caption "信息："), modal over `owner`; true for 是. Window thread only.
bool AskQuestion(const std::string& text, QWidget* owner);

}  // namespace mm
