/*
 * Builds and runs the Win32 application. The constructor creates the program, colorizer, window
 * thread, both windows and the desktop, then wires the program's forms, events and downloads to
 * them. RunApplication sets dpi awareness, the common controls and COM, runs the message loop,
 * then calls Shutdown on the window thread before the Application is destroyed.
 */
#include "win32/win32_application.h"

#include <commctrl.h>
#include <objbase.h>

#include <utility>

#include "win32/win32_desktop.h"

namespace mm::win {

// Members are built in declaration order, so window_ exists before desktop_ reads window_->hwnd();
// the default desktop takes that handle as its clipboard owner.
Application::Application(SearchRunner::Worker searchWorker, std::unique_ptr<Desktop> desktop,
                         DiscoveryOptions discovery, CastTimings castTimings,
                         std::filesystem::path downloadStateFolder)
    : program_(std::make_unique<Program>(ProgramOptions{.searchWorker = std::move(searchWorker),
                                                        .discovery = discovery,
                                                        .castTimings = castTimings,
                                                        .downloadStateFolder = std::move(downloadStateFolder)})),
      colorizer_(std::make_unique<ListColorizer>()),
      windowThread_(std::make_unique<Win32WindowThread>()),
      window_(std::make_unique<MainWindow>()),
      downloadsWindow_(std::make_unique<DownloadsWindow>()),
      desktop_(desktop ? std::move(desktop) : std::make_unique<Win32Desktop>(window_->hwnd())) {
  program_->Connect(
      *windowThread_,
      [this](std::shared_ptr<const RunGate> gate) -> std::unique_ptr<MainForm> {
        // Each call makes a new form over the same window and thread, bound to the gate it is
        // given.
        return std::make_unique<Win32Form>(*window_, *windowThread_, std::move(gate));
      },
      *desktop_);
  window_->events = program_->Events();
  program_->AttachDownloads(*downloadsWindow_);
  downloadsWindow_->events = program_->DownloadEvents();
  // Whenever the window reports a new dpi, the list's row height is recomputed from 24 at that
  // dpi.
  window_->onDpiChanged = [this](UINT dpi) { colorizer_->SetRowHeight(Scaled(24, dpi)); };
}

Application::~Application() {
  // Shutdown comes first, so the workers stop before any of the objects they use is destroyed.
  Shutdown();
  program_.reset();  // its forms point into the windows
  desktop_.reset();
  downloadsWindow_.reset();
  window_.reset();
  windowThread_.reset();
}

void Application::ShowWindow() {
  // Runs before Show, so the colorizer is installed and the row height set before the list is
  // first painted.
  OnWindowCreated();
  window_->Show();
}

void Application::OnWindowCreated() {
  program_->OnWindowCreated();
  colorizer_->Attach(window_->hwnd(), window_->超级列表框1.hwnd());
  colorizer_->Install();
  colorizer_->SetRowHeight(Scaled(24, window_->Dpi()));
}

void Application::Shutdown() {
  program_->Shutdown();
  colorizer_.reset();  // the last of the program-wide objects
}

void BecomeDpiAware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  // Looked up at run time because older user32 versions lack it; a null pointer falls through to
  // the system-wide call below.
  const auto setContext = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then the first per-monitor form.
  if (setContext && (setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))) ||
                     setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3))))) {
    return;
  }
  // Used when the per-monitor contexts are unavailable or both are refused.
  SetProcessDPIAware();
}

int RunApplication() {
  BecomeDpiAware();
  // The list view, standard and bar classes are registered before any window creates one of these
  // controls.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  // The window thread is single-threaded COM, for the shell and the picture decoder.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  {
    Application application;
    // Closing the main window posts WM_QUIT, which ends the loop below.
    application.Window().onDestroyed = [] { PostQuitMessage(0); };
    application.ShowWindow();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchWindowMessage(msg);
    // On the window thread after the loop, while the objects the workers use still exist.
    application.Shutdown();
  }
  // Balances only a successful CoInitializeEx, and only after the Application's scope has ended
  // and every object in it is gone.
  if (com) CoUninitialize();
  return 0;
}

}  // namespace mm::win
