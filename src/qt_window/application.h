#pragma once
// The Qt window around the program: creates the program (its program-wide objects first), then
// the window with its controls, the form over them and the result list's colorizer, and hands
// the window's events to the program's handlers.

#include <memory>

#include "form/desktop.h"
#include "program/program.h"
#include "qt_ui/list_colorizer.h"
#include "qt_ui/window_thread.h"
#include "qt_window/downloads_window.h"
#include "qt_window/main_window.h"
#include "qt_window/window_form.h"

namespace mm {

class Application {
 public:
  // Needs a QApplication. Creates the program-wide objects, then the window (not yet shown).
  // Tests pass a worker and a desktop of their own (without one the real desktop is used), and
  // a port of their own for discovery.
  explicit Application(SearchRunner::Worker searchWorker = RunSearch,
                       std::unique_ptr<Desktop> desktop = nullptr, DiscoveryOptions discovery = {},
                       CastTimings castTimings = {}, std::filesystem::path downloadStateFolder = {});
  ~Application();  // Shutdown(), then the window goes
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  MainWindow& Window() { return *window_; }
  DownloadsWindow& Downloads() { return *downloadsWindow_; }
  DownloadsPanel& DownloadList() { return program_->Downloads(); }
  MainForm& Form() { return program_->Form(); }
  ProgramObjects& Objects() { return program_->Objects(); }
  SearchRunner& Searches() { return program_->Searches(); }
  TitleDetails& Title() { return program_->Title(); }
  Discovery& Devices() { return program_->Devices(); }
  CastController& Casts() { return program_->Casts(); }
  CastBar& Bar() { return program_->Bar(); }
  DeviceRegistry Registry() { return program_->Registry(); }
  ListColorizer& Colorizer() { return *colorizer_; }

  // Runs OnWindowCreated, then shows the window. Discovery starts when the window is first on
  // the screen (the firstExposed event), from the event loop.
  void ShowWindow();

  // The title and the result list's colorizer.
  void OnWindowCreated();
  void StartSearch() { program_->StartSearch(); }

  // After the window has closed: stops the workers, then the program-wide objects go. Later
  // calls do nothing.
  void Shutdown();

 private:
  std::unique_ptr<Program> program_;
  std::unique_ptr<ListColorizer> colorizer_;
  std::unique_ptr<QtWindowThread> windowThread_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<DownloadsWindow> downloadsWindow_;
};

// The program's entry: returns 0 when the window has been closed and everything has stopped.
int RunApplication(int& argc, char** argv);

}  // namespace mm
