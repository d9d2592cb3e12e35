#include "program/program.h"

#include <utility>

#include "form/window_title.h"
#include "title/episode_list.h"
#include "title/local_playlist.h"
#include "title/play_and_copy.h"
#include "util/user_directories.h"

namespace mm {

Program::Program(ProgramOptions options) : options_(std::move(options)) { objects_.Create(); }

Program::~Program() {
  Shutdown();
  downloads_.reset();  // first: its threads tell the panel of changes
  downloadsPanel_.reset();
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
  std::filesystem::path stateFolder = options_.downloadStateFolder;
  if (stateFolder.empty() && !UserStateDirectory().empty()) stateFolder = UserStateDirectory() / "downloads";
  downloads_ = std::make_unique<download::DownloadManager>(download::DownloadOptions{.stateFolder = stateFolder});
  downloadsPanel_ = std::make_unique<DownloadsPanel>(
      *form_, *downloads_, std::make_shared<UserSettings>(UserSettings::DefaultFile()), desktop,
      [this] { return homeSources_.AtHome(titleDetails_->ShownSource()); });
}

void Program::AttachDownloads(DownloadsForm& form) { downloadsPanel_->Attach(form); }

DownloadsEvents Program::DownloadEvents() {
  DownloadsEvents events = downloadsPanel_->Events();
  // Nothing reaches the engine once the program is shutting down.
  const auto guard = [this](std::function<void()>& handler) {
    handler = [this, inner = std::move(handler)] {
      if (!shutDown_) inner();
    };
  };
  for (auto* handler : {&events.pauseClicked, &events.cancelClicked, &events.retryClicked, &events.openFolderClicked,
                        &events.clearClicked, &events.downloadAllClicked, &events.changeFolderClicked, &events.rowChosen}) {
    guard(*handler);
  }
  events.closed = [this, inner = std::move(events.closed)](WindowPlace place) {
    if (!shutDown_) inner(place);
  };
  return events;
}

bool Program::ConfirmClose() {
  if (shutDown_) return true;
  const std::string question = downloadsPanel_->CloseQuestion();
  return question.empty() || form_->Confirm(question);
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
  events.lineSelected = [this] {
    if (shutDown_) return;
    if (const int count = SelectPlayLine(*form_, titleDetails_->ShownPlayText()); count > 0) objects_.episodeCount = count;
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
  events.downloadEpisodeClicked = [this] {
    if (!shutDown_) downloadsPanel_->OnDownloadEpisodeClicked();
  };
  events.closeRequested = [this] { return ConfirmClose(); };
  events.firstExposed = [this] { OnWindowExposed(); };
  return events;
}

void Program::OnWindowCreated() { form_->SetTitle(WindowTitlePrefix()); }

// Discovery starts once the window is on the screen: a first search that cannot be sent (no
// network yet) shows its message box, which waits for the user, and before the window it
// would hold the window back until dismissed, so that the program looked broken.
void Program::OnWindowExposed() {
  if (!shutDown_ && !downloadsStarted_ && downloadsPanel_) {
    // The downloads of the last run go on, and show themselves over the window that is up.
    downloadsStarted_ = true;
    downloadsPanel_->Start();
  }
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
    // The connections end; every download's state is on disk to go on at the next start.
    downloadsPanel_->KeepPlace();
    downloads_.reset();  // first: its threads tell the panel of changes
    downloadsPanel_.reset();
    // Wakes the receive threads' waits and aborts their description fetches, then joins them:
    // nothing may touch the registry or the device box once the objects go.
    discovery_->Stop();
    searches_->StopAll();
  }
  ShutdownGlobals();
}

void Program::ShutdownGlobals() {
  objects_.Destroy();
  // The players read their playlists when they start; the files need not outlive the program.
  RemoveLocalPlaylists();
}

}  // namespace mm
