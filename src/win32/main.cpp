/*
 * Windows entry point; hands control to RunApplication and returns its exit code.
 */
#include <windows.h>

#include "win32/win32_application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return mm::win::RunApplication(); }
