#pragma once
// The cast bar: what the window shows of the cast session and what its controls do. The status
// label's text and every control's state are worked out here, from the session's status; the
// windows only show them. Also what follows a cast by itself: the next episode (selected in the
// episode box as a user would, then cast to the same renderer) and the renderer used last,
// selected again when discovery lists it.
//
// Everything here runs on the window thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cast/cast_controller.h"
#include "cast/device_registry.h"
#include "config/user_settings.h"
#include "form/main_form.h"

namespace mm {

// What the bar shows for one status.
struct CastBarView {
  // Program text in two lines, "<device>：<state> <episode>" and "HH:MM:SS / HH:MM:SS", the
  // second followed by what else there is to say (the relay, the position gone on from).
  std::string status;
  bool progressEnabled = false;
  int progressMaximum = 0, progress = 0;  // seconds
  std::string pauseCaption;               // 暂停, or 继续 while paused or stopped
  bool pauseEnabled = false, stopEnabled = false;
  bool volumeEnabled = false;
  int volume = 0;
  bool operator==(const CastBarView&) const = default;
};
CastBarView CastBarViewOf(const CastStatus& status);

class CastBar {
 public:
  // Called as a cast starts, on the window thread: a check of whether the catalogue source of
  // the title whose episodes are shown is on the user's own network (HomeSources), which the
  // cast's worker runs (it may look up a name); a cast's relay may go there only then.
  using SourceCheckMaker = std::function<std::function<bool()>()>;
  // Without `titleSourceCheck`, never.
  CastBar(MainForm& form, CastController& casts, std::shared_ptr<UserSettings> settings,
          SourceCheckMaker titleSourceCheck = {});
  CastBar(const CastBar&) = delete;
  CastBar& operator=(const CastBar&) = delete;

  // Takes over the controller's hooks and shows the bar with nothing cast yet.
  void Attach();
  void Show(const CastStatus& status);

  void OnPauseClicked();
  void OnStopClicked();
  void OnProgressChosen(int seconds);
  void OnVolumeChosen(int volume);
  void OnAutoNextToggled(bool on);
  // The user chose a device: the renderer used last no longer takes the box over.
  void OnDeviceChosen();
  // Discovery listed registry record `index` (after its entry was added).
  void OnDeviceListed(const DeviceRegistry& registry, int index);

 private:
  void CompleteJob(CastJob& job);
  std::optional<CastItem> NextAfter(int episodeIndex, const std::string& title);
  // Selects episode `index` in the episode box as the user would; false when the box no longer
  // holds the episode the session knows.
  bool SelectEpisodeEntry(int index, const std::string& episode);
  void OnCastEnded(const CastJob& job, const CastResult& result);
  void OnFinished(const CastItem& item);
  void OnAdvanced(const CastItem& item);

  MainForm& form_;
  CastController& casts_;
  std::shared_ptr<UserSettings> settings_;
  SourceCheckMaker titleSourceCheck_;
  bool deviceChosen_ = false;
  std::optional<CastBarView> shown_;
};

}  // namespace mm
