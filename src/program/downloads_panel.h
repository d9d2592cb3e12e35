#pragma once
// The downloads list: what the downloads window shows of the download engine and what its
// buttons do, worked out here from the engine's rows; the windows only show them. Also the
// main window's 下载本集 (the episode in the file address box) and the question asked when the
// program closes with downloads unfinished.
//
// Everything here runs on the window thread; the engine's changes are carried over to it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/user_settings.h"
#include "download/download_manager.h"
#include "form/desktop.h"
#include "form/downloads_form.h"
#include "form/main_form.h"

namespace mm {

class DownloadsPanel {
 public:
  // Whether the catalogue source of the title shown is on the user's own network (HomeSources):
  // only then may its downloads go there.
  using SourceCheck = std::function<bool()>;

  DownloadsPanel(MainForm& main, download::DownloadManager& manager, std::shared_ptr<UserSettings> settings,
                 Desktop& desktop, SourceCheck titleAtHome = {});
  ~DownloadsPanel();
  DownloadsPanel(const DownloadsPanel&) = delete;
  DownloadsPanel& operator=(const DownloadsPanel&) = delete;

  // The window, once it exists; its events are Events().
  void Attach(DownloadsForm& form);
  DownloadsEvents Events();
  // Continues the downloads kept from the last run, and shows them when some are unfinished.
  // Once; the first download the user queues starts it too, should it come first.
  void Start();

  // 下载本集: the episode in the file address box, under its name.
  void OnDownloadEpisodeClicked();
  // 下载全部集数: every episode of the title shown that is not listed yet, in episode order.
  void OnDownloadAllClicked();
  void OnPauseClicked();
  void OnCancelClicked();
  void OnRetryClicked();
  void OnOpenFolderClicked();
  void OnClearClicked();
  void OnChangeFolderClicked();
  void OnClosed(const WindowPlace& place);

  // "有 N 个下载未完成，…现在退出吗？" while downloads are unfinished; empty when there are none.
  std::string CloseQuestion() const;
  // Keeps where the window is, when it is there.
  void KeepPlace();

  // The folder new downloads go to.
  std::filesystem::path Folder() const;
  void Refresh();

 private:
  void Present();
  // Queues `url` under `name`; the id of its row, 0 when it was not queued.
  std::uint64_t Queue(const std::string& name, const std::string& url, bool atHome);
  std::string ShownTitle() const;
  std::optional<download::DownloadRow> ChosenRow() const;
  void OnEngineChanged();

  MainForm& main_;
  download::DownloadManager& manager_;
  std::shared_ptr<UserSettings> settings_;
  Desktop& desktop_;
  SourceCheck titleAtHome_;
  DownloadsForm* form_ = nullptr;
  bool started_ = false;
  std::optional<DownloadButtons> buttonsShown_;
  // A change that is on its way to the window thread; later ones until it arrives ride along.
  std::shared_ptr<std::atomic<bool>> refreshPending_ = std::make_shared<std::atomic<bool>>(false);
  // Gone when the panel is: a refresh still queued for the window thread then does nothing.
  std::shared_ptr<DownloadsPanel*> self_ = std::make_shared<DownloadsPanel*>(this);
};

// "left,top,width,height" and back; nothing for a text that is not four numbers with a size.
std::string PlaceText(const WindowPlace& place);
std::optional<WindowPlace> PlaceFromText(const std::string& text);

}  // namespace mm
