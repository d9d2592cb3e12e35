#include "app/application.h"

#include <QApplication>
#include <utility>

#include "form/window_title.h"
#include "search/search_worker.h"
#include "title/episode_list.h"
#include "title/play_and_copy.h"
#include "ui/program_icon.h"
#include "ui/qt_desktop.h"

namespace mm {

Application::Application(SearchRunner::Worker searchWorker, std::unique_ptr<Desktop> desktop,
                         DiscoveryOptions discovery)
    : desktop_(desktop ? std::move(desktop) : std::make_unique<QtDesktop>()) {
  objects_.Create();
  windowThread_ = std::make_unique<WindowThread>();
  window_ = std::make_unique<MainWindow>();
  form_ = std::make_unique<WindowForm>(*window_, *windowThread_);
  searches_ = std::make_unique<SearchRunner>(
      [this](std::shared_ptr<const RunGate> gate) -> std::unique_ptr<MainForm> {
        return std::make_unique<WindowForm>(*window_, *windowThread_, std::move(gate));
      },
      *objects_.searchXml, objects_.searchCounts, std::move(searchWorker));
  titleDetails_ = std::make_unique<TitleDetails>(*form_, objects_.episodeCount);
  discovery_ = std::make_unique<Discovery>(*form_, Registry(), *objects_.discoverySocket,
                                           *objects_.searchSocket, std::move(discovery));
  casts_ = std::make_unique<CastController>(*form_, Registry());
  WireEvents();
}

Application::~Application() {
  Shutdown();
  casts_.reset();
  discovery_.reset();
  titleDetails_.reset();
  searches_.reset();
  form_.reset();
  window_.reset();
  windowThread_.reset();
}

// Every control event reaches its handler here.
void Application::WireEvents() {
  WindowEvents& events = window_->events;
  events.keywordKeyPressed = [this](int keyCode) { OnKeywordKeyPressed(keyCode); };
  events.keywordMouseReleased = [this] { OnKeywordMouseReleased(); };
  events.searchClicked = [this] { StartSearch(); };
  events.titleActivated = [this] {
    if (!shutDown_) titleDetails_->ShowTitleDetails();
  };
  events.episodeSelected = [this] {
    if (!shutDown_) SelectEpisode(*form_);
  };
  events.playClicked = [this] {
    if (!shutDown_) PlayEpisode(*form_, *desktop_);
  };
  events.copyClicked = [this] {
    if (!shutDown_) CopyFileAddress(*form_, *desktop_);
  };
  events.refreshDevicesClicked = [this] {
    if (!shutDown_) discovery_->RefreshDevices();
  };
  events.castClicked = [this] {
    if (!shutDown_) casts_->OnCastClicked();
  };
  events.firstExposed = [this] { OnWindowExposed(); };
}

void Application::ShowWindow() {
  OnWindowCreated();
  window_->show();
}

void Application::OnWindowCreated() {
  form_->SetTitle(WindowTitlePrefix());
  ListColorizer& colorizer = *objects_.listColorizer;
  colorizer.Attach(window_.get(), window_->超级列表框1);
  colorizer.Install();
  colorizer.SetRowHeight(24);
}

// Discovery starts once the window is on the screen: a first search that cannot be sent (no
// network yet) shows its message box, which waits for the user, and before the window it
// would hold the window back until dismissed, so that the program looked broken.
void Application::OnWindowExposed() {
  if (shutDown_ || discoveryStarted_) return;
  discoveryStarted_ = true;
  discovery_->StartDiscovery([this](int index) { AddDeviceToBox(*form_, Registry(), index); });
}

void Application::StartSearch() {
  if (shutDown_) return;
  // A poster still loading belongs to the details this search clears; it must not bring
  // them back when it arrives.
  titleDetails_->CancelPending();
  MainForm& form = *form_;
  form.图片框2().SetVisible(true);
  form.图片框1().ClearPicture();
  ShowDetailTexts(form, {});  // the labels keep only their prefixes
  form.编辑框2().SetText("");
  form.编辑框3().SetText("");
  // The worker reads the keyword from the box itself; a search still running is superseded.
  searches_->Start();
}

void Application::OnKeywordKeyPressed(int keyCode) {
  if (keyCode == 13) StartSearch();
}

void Application::OnKeywordMouseReleased() { form_->编辑框1().Select(0, 100); }

void Application::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // Calls still on their way from workers now return at once, so no worker can wait for this
  // thread while this thread waits for it.
  windowThread_->BeginClosing();
  titleDetails_->Shutdown();
  casts_->Shutdown();
  // Wakes the receive threads' waits and aborts their description fetches, then joins them:
  // nothing may touch the registry or the device box once the objects go.
  discovery_->Stop();
  searches_->StopAll();
  ShutdownGlobals();
}

void Application::ShutdownGlobals() { objects_.Destroy(); }

int RunApplication(int& argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(WindowFont());
  QApplication::setWindowIcon(ProgramIcon());
  // Lets a Wayland desktop match the window to the installed menu entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("mumian"));
  Application application;
  application.ShowWindow();
  app.exec();
  // Shutdown runs here, on the window thread after the loop, rather than from a handler at
  // process exit: the workers must be stopped while the objects they use still exist.
  application.Shutdown();
  return 0;
}

}  // namespace mm
