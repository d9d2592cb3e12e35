/*
 * Turns the download engine's rows into what the downloads window shows, and carries out that
 * window's buttons and the main window's download commands. Start must run before anything is
 * queued: it sets the engine's limits and change callback, then restores the kept downloads.
 * Engine changes from other threads are folded into one posted Refresh through refreshPending_,
 * and self_ lets a posted refresh find the panel gone. Refresh rebuilds rows, buttons and totals
 * from manager_.Rows() and the form's chosen row id.
 */
#include "program/downloads_panel.h"

#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "form/result_row.h"
#include "program/download_words.h"
#include "title/episode_list.h"
#include "title/play_and_copy.h"
#include "util/encoding.h"
#include "util/text.h"
#include "util/user_directories.h"

namespace mm {

namespace {

using download::DownloadRow;
using download::DownloadState;

// A failed row can still be cancelled; only a done row cannot. The clear button follows whether
// any row is done, whether or not that row is chosen.
DownloadButtons ButtonsFor(const std::optional<DownloadRow>& row, bool anyDone) {
  DownloadButtons buttons;
  buttons.pauseCaption = row && row->state == DownloadState::Paused ? Gbk("继续") : Gbk("暂停");
  if (row) {
    const DownloadState state = row->state;
    buttons.pauseEnabled = state == DownloadState::Queued || state == DownloadState::Running || state == DownloadState::Paused;
    buttons.cancelEnabled = state != DownloadState::Done;
    buttons.retryEnabled = state == DownloadState::Failed;
  }
  buttons.clearEnabled = anyDone;
  return buttons;
}

}  // namespace

std::string PlaceText(const WindowPlace& place) {
  return std::to_string(place.left) + "," + std::to_string(place.top) + "," + std::to_string(place.width) + "," +
         std::to_string(place.height);
}

// The trailing %c turns any text after the fourth number into a fifth conversion. "10,20,800,600"
// parses, while "10,20,800,600x" gives 5 and is refused.
std::optional<WindowPlace> PlaceFromText(const std::string& text) {
  WindowPlace place;
  char end = 0;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &place.left, &place.top, &place.width, &place.height, &end) != 4) {
    return std::nullopt;
  }
  // A size no screen has is a damaged line, not a place.
  if (place.width < 100 || place.height < 100 || place.width > 20000 || place.height > 20000) return std::nullopt;
  return place;
}

DownloadsPanel::DownloadsPanel(MainForm& main, download::DownloadManager& manager,
                               std::shared_ptr<UserSettings> settings, Desktop& desktop, SourceCheck titleAtHome)
    : main_(main), manager_(manager), settings_(std::move(settings)), desktop_(desktop),
      titleAtHome_(std::move(titleAtHome)) {}

// A refresh already posted holds a weak pointer to self_. Nulling the pointee makes that refresh
// skip instead of calling into a destroyed panel.
DownloadsPanel::~DownloadsPanel() { *self_ = nullptr; }

void DownloadsPanel::Attach(DownloadsForm& form) { form_ = &form; }

DownloadsEvents DownloadsPanel::Events() {
  DownloadsEvents events;
  events.pauseClicked = [this] { OnPauseClicked(); };
  events.cancelClicked = [this] { OnCancelClicked(); };
  events.retryClicked = [this] { OnRetryClicked(); };
  events.openFolderClicked = [this] { OnOpenFolderClicked(); };
  events.clearClicked = [this] { OnClearClicked(); };
  events.downloadAllClicked = [this] { OnDownloadAllClicked(); };
  events.changeFolderClicked = [this] { OnChangeFolderClicked(); };
  // Choosing another row refreshes, so the buttons follow that row's state.
  events.rowChosen = [this] { Refresh(); };
  events.closed = [this](WindowPlace place) { OnClosed(place); };
  return events;
}

void DownloadsPanel::Start() {
  // Once, and before anything is queued: the kept downloads come first, and a download queued
  // before them would be listed twice.
  if (started_) return;
  started_ = true;
  // The limits and the callback are set before Restore, so restored downloads run under them and
  // their changes reach the window.
  manager_.SetLimits(settings_->DownloadsAtOnce(), settings_->DownloadConnections());
  manager_.SetOnChange([this] { OnEngineChanged(); });
  manager_.Restore();
  Refresh();
  if (manager_.Unfinished() > 0) Present();
}

// From an engine thread: one refresh on the window thread for however many changes come
// before it runs.
void DownloadsPanel::OnEngineChanged() {
  // exchange returns the previous flag. When a refresh is already posted, this change rides along
  // with it.
  if (refreshPending_->exchange(true)) return;
  main_.PostToWindowThread([self = std::weak_ptr<DownloadsPanel*>(self_), pending = refreshPending_] {
    // The flag is cleared before Refresh reads the rows, so a change made while Refresh runs posts
    // a new refresh instead of being lost.
    pending->store(false);
    const auto panel = self.lock();
    if (panel && *panel) (*panel)->Refresh();
  });
}

std::filesystem::path DownloadsPanel::Folder() const {
  std::filesystem::path folder = settings_->DownloadFolder();
  return folder.empty() ? DefaultDownloadDirectory() : folder;
}

std::string DownloadsPanel::ShownTitle() const {
  ListView& list = main_.超级列表框1();
  const int row = list.SelectedRow();
  // Empty when no result row is selected.
  return row < 0 ? std::string() : list.Cell(row, result_column::kName);
}

std::uint64_t DownloadsPanel::Queue(const std::string& name, const std::string& url, bool atHome) {
  const std::filesystem::path folder = Folder();
  std::error_code ignored;
  // A folder that cannot be made is the download's failure to show ("无法写入 …").
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  return manager_.Add(name, url, folder, atHome).id;
}

void DownloadsPanel::OnDownloadEpisodeClicked() {
  Start();
  const std::string url = Trim(main_.编辑框3().Text());
  if (!IsWebAddress(url)) {
    main_.ShowMessage(Gbk("没有可下载的地址"));
    return;
  }
  ComboBox& episodes = main_.组合框1();
  const int count = episodes.ItemCount();
  const int index = episodes.CurrentIndex();
  // With two or more episodes, the 0-based box index gives the number: index 0 of 12 gives 第01集. A
  // single entry or no selection is named as episode 1 of 1, the bare title.
  const std::string name = EpisodeDownloadName(ShownTitle(), count >= 2 && index >= 0 ? index + 1 : 1, count >= 2 ? count : 1);
  const std::uint64_t id = Queue(name, url, titleAtHome_ && titleAtHome_());
  Present();
  Refresh();
  // The first Refresh lists the new row so ChooseRow can select it; the second works out the
  // buttons for that selection. An id of 0 selects nothing.
  if (form_ && id != 0) form_->ChooseRow(id);
  Refresh();
}

void DownloadsPanel::OnDownloadAllClicked() {
  Start();
  const int count = main_.组合框1().ItemCount();
  const std::string title = ShownTitle();
  std::vector<std::pair<std::string, std::string>> episodes;  // name, address
  // Each of the count lines is read from the episode file, and any address that is not http(s) is
  // skipped.
  if (count >= 2) {
    // The episode file holds the address of entry n - 1 in line n.
    for (int n = 1; n <= count; ++n) {
      const std::string url = EpisodeAddress(ReadEpisodeLine(StreamEpisodeFile(), n));
      if (IsWebAddress(url)) episodes.emplace_back(EpisodeDownloadName(title, n, count), url);
    }
  } else if (const std::string url = Trim(main_.编辑框3().Text()); IsWebAddress(url)) {
    episodes.emplace_back(EpisodeDownloadName(title, 1, 1), url);
  }
  if (episodes.empty()) {
    main_.ShowMessage(Gbk("没有可下载的地址"));
    return;
  }
  // Asked once, so every episode queued by this click is treated alike; a missing titleAtHome_
  // counts as not at home.
  const bool atHome = titleAtHome_ && titleAtHome_();
  for (const auto& [name, url] : episodes) Queue(name, url, atHome);
  Refresh();
}

std::optional<DownloadRow> DownloadsPanel::ChosenRow() const {
  if (!form_) return std::nullopt;
  const std::uint64_t id = form_->ChosenRow();
  // Searches a fresh copy of the engine's rows for the form's chosen id. No window or no match
  // gives nothing.
  for (DownloadRow& row : manager_.Rows()) {
    if (row.id == id) return std::move(row);
  }
  return std::nullopt;
}

void DownloadsPanel::OnPauseClicked() {
  const std::optional<DownloadRow> row = ChosenRow();
  if (!row) return;
  // Paused rows resume, and queued or running rows pause. Done and failed rows stay as they are.
  if (row->state == DownloadState::Paused) {
    manager_.Resume(row->id);
  } else if (row->state == DownloadState::Queued || row->state == DownloadState::Running) {
    manager_.Pause(row->id);
  }
  Refresh();
}

void DownloadsPanel::OnCancelClicked() {
  const std::optional<DownloadRow> row = ChosenRow();
  if (!row || row->state == DownloadState::Done) return;
  // form_ is set here, since ChosenRow returns a row only when there is a window.
  if (!form_->Confirm(Gbk("取消下载“") + row->name + Gbk("”并删除已下载的部分吗？"))) return;
  manager_.Cancel(row->id);
  Refresh();
}

void DownloadsPanel::OnRetryClicked() {
  const std::optional<DownloadRow> row = ChosenRow();
  if (!row || row->state != DownloadState::Failed) return;
  manager_.Retry(row->id);
  Refresh();
}

void DownloadsPanel::OnOpenFolderClicked() {
  const std::optional<DownloadRow> row = ChosenRow();
  // A chosen row opens its own folder. Otherwise the folder for new downloads is created first so
  // there is something to open.
  std::filesystem::path folder = row ? row->folder : Folder();
  std::error_code ignored;
  if (!row) std::filesystem::create_directories(folder, ignored);
  if (!folder.empty()) desktop_.OpenFolder(folder);
}

void DownloadsPanel::OnClearClicked() {
  manager_.ClearFinished();
  Refresh();
}

void DownloadsPanel::OnChangeFolderClicked() {
  if (!form_) return;
  const std::optional<std::filesystem::path> chosen = form_->ChooseFolder(Folder());
  // Only downloads queued later use the new folder, since Queue reads Folder each time.
  if (chosen && !chosen->empty()) settings_->SetDownloadFolder(*chosen);
}

void DownloadsPanel::OnClosed(const WindowPlace& place) { settings_->SetDownloadsWindow(PlaceText(place)); }

void DownloadsPanel::KeepPlace() {
  if (form_ && form_->IsPresented()) OnClosed(form_->Place());
}

std::string DownloadsPanel::CloseQuestion() const {
  const int unfinished = manager_.Unfinished();
  if (unfinished == 0) return {};
  return Gbk("有 ") + std::to_string(unfinished) + Gbk(" 个下载未完成，下次启动时继续。现在退出吗？");
}

void DownloadsPanel::Present() {
  if (!form_) return;
  // A missing or damaged stored place falls back to a default WindowPlace.
  form_->Present(PlaceFromText(settings_->DownloadsWindow()).value_or(WindowPlace{}));
}

void DownloadsPanel::Refresh() {
  if (!form_) return;
  const std::vector<DownloadRow> rows = manager_.Rows();
  form_->ShowRows(rows);
  bool anyDone = false;
  std::optional<DownloadRow> chosen;
  const std::uint64_t chosenId = form_->ChosenRow();
  for (const DownloadRow& row : rows) {
    anyDone = anyDone || row.state == DownloadState::Done;
    if (row.id == chosenId) chosen = row;
  }
  const DownloadButtons buttons = ButtonsFor(chosen, anyDone);
  // Rows and totals are sent on every refresh, but buttons only when they differ from the last set
  // shown. The first refresh always sends them, since buttonsShown_ starts empty.
  if (buttons != buttonsShown_) {
    form_->ShowButtons(buttons);
    buttonsShown_ = buttons;
  }
  form_->SetTotals(DownloadTotalsText(rows));
}

}  // namespace mm
