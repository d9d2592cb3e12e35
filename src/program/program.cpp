#include "program/program.h"

#include <utility>

#include "form/window_title.h"
#include "title/episode_list.h"
#include "title/play_and_copy.h"

namespace mm {

Program::Program(ProgramOptions options) : options_(std::move(options)) { objects_.Create(); }

Program::~Program() {
  Shutdown();
  castBar_.reset();
  casts_.reset();
  discovery_.reset();
  titleDetails_.reset();
  searches_.reset();
  form_.reset();
}

void Program::Connect(WindowThread& thread, FormFactory makeForm, Desktop& desktop) {
  thread_ = &thread;
  desktop_ = &desktop;
  form_ = makeForm(nullptr);
  searches_ = std::make_unique<SearchRunner>(thread, std::move(makeForm), *objects_.searchXml,
                                             objects_.searchCounts,
                                             std::move(options_.searchWorker));
  titleDetails_ = std::make_unique<TitleDetails>(
      *form_, objects_.episodeCount, kPosterTimeoutSeconds, [this](const std::string& source) { return homeSources_.AtHome(source); });
  discovery_ = std::make_unique<Discovery>(*form_, Registry(), *objects_.discoverySocket,
                                           *objects_.searchSocket, options_.discovery);
  // The user's files are found when the window comes, so that a test's folders count.
  casts_ = std::make_unique<CastController>(*form_, Registry(), options_.castTimings,
                                            std::make_shared<ResumeStore>(ResumeStore::DefaultFile()));
  castBar_ = std::make_unique<CastBar>(*form_, *casts_, std::make_shared<UserSettings>(UserSettings::DefaultFile()),
                                       [this]() -> std::function<bool()> {
                                         // The source is read here, on the window thread; the
                                         // cast's worker looks it up.
                                         return [this, source = titleDetails_->ShownSource()] {
                                           return homeSources_.AtHome(source);
                                         };
                                       });
  castBar_->Attach();
}

// Every control event reaches its handler here.
WindowEvents Program::Events() {
  WindowEvents events;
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
  events.deviceSelected = [this] {
    if (!shutDown_) castBar_->OnDeviceChosen();
  };
  events.pauseClicked = [this] {
    if (!shutDown_) castBar_->OnPauseClicked();
  };
  events.stopClicked = [this] {
    if (!shutDown_) castBar_->OnStopClicked();
  };
  events.progressChosen = [this](int seconds) {
    if (!shutDown_) castBar_->OnProgressChosen(seconds);
  };
  events.volumeChosen = [this](int volume) {
    if (!shutDown_) castBar_->OnVolumeChosen(volume);
  };
  events.autoNextToggled = [this](bool on) {
    if (!shutDown_) castBar_->OnAutoNextToggled(on);
  };
  events.firstExposed = [this] { OnWindowExposed(); };
  return events;
}

void Program::OnWindowCreated() { form_->SetTitle(WindowTitlePrefix()); }

// Discovery starts once the window is on the screen: a first search that cannot be sent (no
// network yet) shows its message box, which waits for the user, and before the window it
// would hold the window back until dismissed, so that the program looked broken.
void Program::OnWindowExposed() {
  if (shutDown_ || discoveryStarted_ || !discovery_) return;
  discoveryStarted_ = true;
  discovery_->StartDiscovery([this](int index) {
    AddDeviceToBox(*form_, Registry(), index);
    castBar_->OnDeviceListed(Registry(), index);
  });
}

void Program::StartSearch() {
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

void Program::OnKeywordKeyPressed(int keyCode) {
  if (keyCode == 13) StartSearch();
}

void Program::OnKeywordMouseReleased() { form_->编辑框1().Select(0, 100); }

void Program::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (thread_) {
    // Calls still on their way from workers now return at once, so no worker can wait for this
    // thread while this thread waits for it.
    thread_->BeginClosing();
    titleDetails_->Shutdown();
    casts_->Shutdown();
    // Wakes the receive threads' waits and aborts their description fetches, then joins them:
    // nothing may touch the registry or the device box once the objects go.
    discovery_->Stop();
    searches_->StopAll();
  }
  ShutdownGlobals();
}

void Program::ShutdownGlobals() { objects_.Destroy(); }

}  // namespace mm
