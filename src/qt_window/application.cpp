#include "qt_window/application.h"

#include <QApplication>
#include <utility>

#include "qt_ui/program_icon.h"
#include "qt_ui/qt_desktop.h"

namespace mm {

Application::Application(SearchRunner::Worker searchWorker, std::unique_ptr<Desktop> desktop,
                         DiscoveryOptions discovery, CastTimings castTimings,
                         std::filesystem::path downloadStateFolder)
    : program_(std::make_unique<Program>(ProgramOptions{.searchWorker = std::move(searchWorker),
                                                        .discovery = discovery,
                                                        .castTimings = castTimings,
                                                        .downloadStateFolder = std::move(downloadStateFolder)})),
      colorizer_(std::make_unique<ListColorizer>()),
      windowThread_(std::make_unique<QtWindowThread>()),
      desktop_(desktop ? std::move(desktop) : std::make_unique<QtDesktop>()),
      window_(std::make_unique<MainWindow>()),
      downloadsWindow_(std::make_unique<DownloadsWindow>()) {
  program_->Connect(
      *windowThread_,
      [this](std::shared_ptr<const RunGate> gate) -> std::unique_ptr<MainForm> {
        return std::make_unique<WindowForm>(*window_, *windowThread_, std::move(gate));
      },
      *desktop_);
  window_->events = program_->Events();
  program_->AttachDownloads(*downloadsWindow_);
  downloadsWindow_->events = program_->DownloadEvents();
}

Application::~Application() {
  Shutdown();
  program_.reset();  // its forms point into the windows
  downloadsWindow_.reset();
  window_.reset();
  windowThread_.reset();
}

void Application::ShowWindow() {
  OnWindowCreated();
  window_->show();
}

void Application::OnWindowCreated() {
  program_->OnWindowCreated();
  colorizer_->Attach(window_.get(), window_->超级列表框1);
  colorizer_->Install();
  colorizer_->SetRowHeight(24);
}

void Application::Shutdown() {
  program_->Shutdown();
  colorizer_.reset();  // the last of the program-wide objects
}

int RunApplication(int& argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(WindowFont());
  QApplication::setWindowIcon(ProgramIcon());
  // Lets a Wayland desktop match the window to the installed menu entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.mumian"));
  Application application;
  application.ShowWindow();
  app.exec();
  // Shutdown runs here, on the window thread after the loop, rather than from a handler at
  // process exit: the workers must be stopped while the objects they use still exist.
  application.Shutdown();
  return 0;
}

}  // namespace mm
