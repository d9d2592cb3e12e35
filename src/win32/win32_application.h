#pragma once
// The Win32 window around the program: creates the program (its program-wide objects first),
// then the window with its controls, the form over them and the result list's colorizer, and the
// downloads window, and hands the windows' events to the program's handlers.

#include <memory>

#include "form/desktop.h"
#include "program/program.h"
#include "win32/downloads_window.h"
#include "win32/list_colorizer.h"
#include "win32/main_window.h"
#include "win32/win32_form.h"
#include "win32/win32_window_thread.h"

namespace mm::win {

class Application {
 public:
  // Creates the program-wide objects, then the window (not yet shown). Tests pass a worker and
  // a desktop of their own (without one the real desktop is used), and a port for discovery.
  explicit Application(SearchRunner::Worker searchWorker = RunSearch,
                       std::unique_ptr<Desktop> desktop = nullptr, DiscoveryOptions discovery = {},
                       CastTimings castTimings = {}, std::filesystem::path downloadStateFolder = {});
  ~Application();  // Shutdown(), then the window goes
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  MainWindow& Window() { return *window_; }
  DownloadsWindow& Downloads() { return *downloadsWindow_; }
  MainForm& Form() { return program_->Form(); }
  Program& Core() { return *program_; }
  ListColorizer& Colorizer() { return *colorizer_; }
  const WindowThread& Thread() const { return *windowThread_; }

  // Runs OnWindowCreated, then shows the window. Discovery starts when the window is first on
  // the screen (the firstExposed event), from the message loop.
  void ShowWindow();
  void OnWindowCreated();

  // After the window has closed: stops the workers, then the program-wide objects go. Later
  // calls do nothing.
  void Shutdown();

 private:
  std::unique_ptr<Program> program_;
  std::unique_ptr<ListColorizer> colorizer_;
  std::unique_ptr<Win32WindowThread> windowThread_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<DownloadsWindow> downloadsWindow_;
  std::unique_ptr<Desktop> desktop_;
};

// Per-monitor dpi awareness for the process, before any window exists (the manifest asks for
// it too; this covers a start without it).
void BecomeDpiAware();

// The program's entry: returns 0 when the window has been closed and everything has stopped.
int RunApplication();

}  // namespace mm::win
