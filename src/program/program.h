#pragma once
// The program itself, whichever window shows it: the program-wide objects, the handlers behind
// every control event, and the start-up and shutdown order. A window creates its controls,
// implements the form seam over them and raises WindowEvents; everything else is here.
//
// Start-up: the program-wide objects (constructor), then the window, which connects itself
// (Connect), then OnWindowCreated, then OnWindowExposed when the window is on the screen.
// Shutdown: after the window has closed, Shutdown stops every worker and then destroys the
// program-wide objects.

#include <functional>
#include <memory>

#include "cast/cast_controller.h"
#include "cast/discovery.h"
#include "form/desktop.h"
#include "form/main_form.h"
#include "download/download_manager.h"
#include "form/downloads_form.h"
#include "program/cast_bar.h"
#include "program/downloads_panel.h"
#include "program/home_sources.h"
#include "program/program_objects.h"
#include "program/search_runner.h"
#include "program/window_events.h"
#include "program/window_thread.h"
#include "search/search_worker.h"
#include "title/title_details.h"

namespace mm {

struct ProgramOptions {
  SearchRunner::Worker searchWorker = RunSearch;
  DiscoveryOptions discovery;  // tests pass a port of their own
  CastTimings castTimings;     // tests shorten the waits of a cast session
  // Where downloads are kept between runs; empty: "downloads" in the user's state folder.
  std::filesystem::path downloadStateFolder;
};

class Program {
 public:
  // Makes the form of one search run (bound to its gate) or, with a null gate, the program-wide
  // form that the window thread's handlers and the discovery use.
  using FormFactory = std::function<std::unique_ptr<MainForm>(std::shared_ptr<const RunGate>)>;

  // Creates the program-wide objects, before the window exists.
  explicit Program(ProgramOptions options = {});
  ~Program();  // Shutdown
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Binds the program to its window, once, on the window thread. `thread` and `desktop` must
  // outlive the program; the forms `makeForm` makes may outlive neither.
  void Connect(WindowThread& thread, FormFactory makeForm, Desktop& desktop);
  // The handlers, for the window to raise.
  WindowEvents Events();
  // The downloads window, once it exists (before OnWindowExposed), and its handlers.
  void AttachDownloads(DownloadsForm& form);
  DownloadsEvents DownloadEvents();
  // Whether the window may close now: with downloads unfinished, the user is asked.
  bool ConfirmClose();

  MainForm& Form() { return *form_; }
  ProgramObjects& Objects() { return objects_; }
  SearchRunner& Searches() { return *searches_; }
  TitleDetails& Title() { return *titleDetails_; }
  Discovery& Devices() { return *discovery_; }
  CastController& Casts() { return *casts_; }
  CastBar& Bar() { return *castBar_; }
  DownloadsPanel& Downloads() { return *downloadsPanel_; }
  download::DownloadManager& DownloadEngine() { return *downloads_; }
  DeviceRegistry Registry() { return {*objects_.deviceLock, *objects_.devices, objects_.deviceGeneration}; }

  // The title; the window attaches its list colorizer itself.
  void OnWindowCreated();
  // Starts discovery, once.
  void OnWindowExposed();
  void StartSearch();
  void OnKeywordKeyPressed(int keyCode);
  void OnKeywordMouseReleased();

  // After the window has closed: stops the workers, then ShutdownGlobals. Later calls do
  // nothing. The window thread's queue is served meanwhile, so a worker waiting for it ends.
  void Shutdown();
  bool IsShutDown() const { return shutDown_; }
  void ShutdownGlobals();

 private:
  ProgramOptions options_;
  ProgramObjects objects_;
  WindowThread* thread_ = nullptr;
  Desktop* desktop_ = nullptr;
  std::unique_ptr<MainForm> form_;
  std::unique_ptr<SearchRunner> searches_;
  HomeSources homeSources_;
  std::unique_ptr<TitleDetails> titleDetails_;
  std::unique_ptr<Discovery> discovery_;
  std::unique_ptr<CastController> casts_;
  std::unique_ptr<CastBar> castBar_;
  std::unique_ptr<download::DownloadManager> downloads_;
  std::unique_ptr<DownloadsPanel> downloadsPanel_;
  bool shutDown_ = false;
  bool downloadsStarted_ = false;
  bool discoveryStarted_ = false;
};

}  // namespace mm
