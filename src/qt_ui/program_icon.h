#pragma once
// The program's icon (a kapok blossom around a play button) for the window frame, the task bar
// and message boxes. The same picture is installed into the icon theme for the menu entry.

#include <QIcon>

namespace mm {

// Every rendered size, so each place picks a sharp one instead of scaling a single picture.
QIcon ProgramIcon();

}  // namespace mm
