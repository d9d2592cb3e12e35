/*
 * Links the cast controller to the main form's cast controls. Attach installs the controller's
 * callbacks. Each status change passes through CastBarViewOf into Show, which writes only the
 * controls whose view value changed since the last view in shown_. The episode box and the
 * auto-next checkbox decide the next item through NextAfter. OnFinished and OnAdvanced keep the
 * box in step with what plays, and a successful cast stores the renderer's uuid so that
 * OnDeviceListed can reselect it.
 */
#include "program/cast_bar.h"

#include "cast/renderer_control.h"
#include "title/episode_list.h"
#include "util/encoding.h"

namespace mm {

CastBarView CastBarViewOf(const CastStatus& status) {
  CastBarView view;
  if (status.device.empty()) {
    view.status = CastStateText(CastState::Idle);
  } else {
    // An item without an episode name shows its title instead.
    const std::string episode = status.item.episode.empty() ? status.item.title : status.item.episode;
    view.status = status.device + Gbk("：") + CastStateText(status.state) + " " + episode + "\n" +
                  FormatPlayTime(status.positionS) + " / " + FormatPlayTime(status.durationS);
    // A stream the relay had to end tells why in place of the relay's mark: the renderer stops
    // soon after, and the user sees it was not the TV.
    if (status.relayed) view.status += "  " + (status.relayNote.empty() ? Gbk("经本机中转") : status.relayNote);
    // Negative seconds mean no resume happened, so the note is left out.
    if (status.resumedFromS >= 0) view.status += Gbk("  从 ") + FormatPlayTime(status.resumedFromS) + Gbk(" 继续");
    if (status.resumeFailedS >= 0) view.status += Gbk("  续播失败 ") + FormatPlayTime(status.resumeFailedS);
  }
  const bool halted = status.state == CastState::Paused || status.state == CastState::Stopped ||
                      status.state == CastState::Ended;
  view.pauseCaption = halted ? Gbk("继续") : Gbk("暂停");
  // An inactive cast always shows "暂停", whatever its state. It returns before the progress, pause
  // and volume fields are set, so these keep their CastBarView defaults.
  if (!status.active) {
    view.pauseCaption = Gbk("暂停");
    view.stopEnabled = status.starting;  // a cast that takes long to start can be ended
    return view;
  }
  view.progressEnabled = status.canSeek;
  view.progressMaximum = status.durationS > 0 ? status.durationS : 0;
  // The position is clamped into 0..maximum. With a duration of 600 and a position of 700 the
  // slider shows 600; a duration of 0 gives 0 and 0.
  view.progress = status.positionS > 0 ? std::min(status.positionS, view.progressMaximum) : 0;
  view.pauseEnabled = true;
  // A paused cast can still be stopped; a stopped or ended one cannot.
  view.stopEnabled = status.state != CastState::Stopped && status.state != CastState::Ended;
  view.volumeEnabled = status.hasVolume;
  view.volume = status.volume >= 0 ? status.volume : 0;
  return view;
}

CastBar::CastBar(MainForm& form, CastController& casts, std::shared_ptr<UserSettings> settings,
                 SourceCheckMaker titleSourceCheck)
    : form_(form), casts_(casts), settings_(std::move(settings)), titleSourceCheck_(std::move(titleSourceCheck)) {}

// The five callbacks capture this, so the CastBar must outlive any use of them by casts_. Showing
// an empty status paints the idle view; because shown_ is still empty, every control is written.
void CastBar::Attach() {
  casts_.completeJob = [this](CastJob& job) { CompleteJob(job); };
  casts_.castEnded = [this](const CastJob& job, const CastResult& result) { OnCastEnded(job, result); };
  casts_.statusChanged = [this](const CastStatus& status) { Show(status); };
  casts_.finished = [this](const CastItem& item) { OnFinished(item); };
  casts_.advanced = [this](const CastItem& item) { OnAdvanced(item); };
  form_.滑块条2().SetRange(0, 100);
  form_.选择框1().SetChecked(settings_->AutoNext());
  form_.选择框1().SetEnabled(true);
  Show(CastStatus{});
}

void CastBar::Show(const CastStatus& status) {
  const CastBarView view = CastBarViewOf(status);
  // An identical view touches no control.
  if (shown_ == view) return;
  const bool first = !shown_;
  const CastBarView before = shown_.value_or(CastBarView{});
  shown_ = view;
  if (first || view.status != before.status) form_.标签14().SetText(view.status);
  if (first || view.progressMaximum != before.progressMaximum) form_.滑块条1().SetRange(0, view.progressMaximum);
  if (first || view.progress != before.progress) form_.滑块条1().SetValue(view.progress);
  if (first || view.progressEnabled != before.progressEnabled) form_.滑块条1().SetEnabled(view.progressEnabled);
  if (first || view.pauseCaption != before.pauseCaption) form_.按钮7().SetText(view.pauseCaption);
  if (first || view.pauseEnabled != before.pauseEnabled) form_.按钮7().SetEnabled(view.pauseEnabled);
  if (first || view.stopEnabled != before.stopEnabled) form_.按钮8().SetEnabled(view.stopEnabled);
  if (first || view.volume != before.volume) form_.滑块条2().SetValue(view.volume);
  if (first || view.volumeEnabled != before.volumeEnabled) form_.滑块条2().SetEnabled(view.volumeEnabled);
}

void CastBar::OnPauseClicked() { casts_.Session().PlayPause(); }
void CastBar::OnStopClicked() { casts_.Session().Stop(); }
void CastBar::OnProgressChosen(int seconds) { casts_.Session().Seek(seconds); }
void CastBar::OnVolumeChosen(int volume) { casts_.Session().SetVolume(volume); }

// NextAfter reads the checkbox, not `on`. A running cast has its queued next item recomputed,
// which is none while the box is unchecked.
void CastBar::OnAutoNextToggled(bool on) {
  settings_->SetAutoNext(on);
  const CastStatus status = casts_.Session().Status();
  if (status.active) casts_.Session().SetNext(NextAfter(status.item.episodeIndex, status.item.title));
}

void CastBar::OnDeviceChosen() { deviceChosen_ = true; }

// The registry is captured by copy, so the posted task reads the state at the time of listing.
void CastBar::OnDeviceListed(const DeviceRegistry& registry, int index) {
  // After the task that adds the entry, which runs first on the window thread.
  form_.PostToWindowThread([this, registry, index] {
    // Once the user has picked a device, remembered renderers are no longer selected
    // automatically.
    if (deviceChosen_) return;
    const std::string remembered = settings_->LastRenderer();
    KeyValueTable record;
    if (remembered.empty() || !registry.CopyRecord(index, record) || record.GetText("uuid") != remembered) return;
    ComboBox& devices = form_.组合框2();
    for (int i = 0; i < devices.ItemCount(); ++i) {
      // The loop does not stop at a match; if several items carry this value, the last one stays
      // current.
      if (devices.ItemValue(i) == index) devices.SetCurrentIndex(i);
    }
  });
}

std::optional<CastItem> CastBar::NextAfter(int episodeIndex, const std::string& title) {
  if (!form_.选择框1().IsChecked() || episodeIndex < 0) return std::nullopt;
  ComboBox& episodes = form_.组合框1();
  const int next = episodeIndex + 1;
  if (next >= episodes.ItemCount()) return std::nullopt;
  // The episode files hold the addresses of the box's entries, line n for entry n - 1.
  const std::string address = EpisodeAddress(ReadEpisodeLine(StreamEpisodeFile(), next + 1));
  if (address.empty()) return std::nullopt;
  return CastItem{address, title, episodes.ItemText(next), next};
}

// A current index of -1 gives an empty episode and no next item. Jobs built here may never connect
// to the local network, and a title source check is attached when a maker was given.
void CastBar::CompleteJob(CastJob& job) {
  ComboBox& episodes = form_.组合框1();
  const int index = episodes.CurrentIndex();
  job.item.episodeIndex = index;
  job.item.episode = index >= 0 ? episodes.ItemText(index) : std::string();
  job.next = NextAfter(index, job.item.title);
  job.localNetworkAllowed = false;
  if (titleSourceCheck_) job.localNetworkCheck = titleSourceCheck_();
}

bool CastBar::SelectEpisodeEntry(int index, const std::string& episode) {
  ComboBox& episodes = form_.组合框1();
  // Refuses when the entry at index no longer carries this episode text, for example after the box
  // was refilled for another title.
  if (index < 0 || index >= episodes.ItemCount() || episodes.ItemText(index) != episode) return false;
  if (episodes.CurrentIndex() != index) {
    episodes.SetCurrentIndex(index);
    // SelectEpisode runs only when the selection actually moves.
    SelectEpisode(form_);
  }
  return true;
}

void CastBar::OnCastEnded(const CastJob& job, const CastResult& result) {
  // Only a successful cast updates the remembered renderer that OnDeviceListed looks for.
  if (result.ok) settings_->SetLastRenderer(job.record.GetText("uuid"));
}

void CastBar::OnFinished(const CastItem& item) {
  if (!form_.选择框1().IsChecked() || item.episodeIndex < 0) return;
  // Only while the episode box still shows the title that played.
  ComboBox& episodes = form_.组合框1();
  const int next = item.episodeIndex + 1;
  if (next >= episodes.ItemCount() || episodes.ItemText(item.episodeIndex) != item.episode) return;
  if (!SelectEpisodeEntry(next, episodes.ItemText(next))) return;
  // The address is 编辑框3's text as it stands after the entry was selected.
  const CastItem nextItem{form_.编辑框3().Text(), item.title, episodes.ItemText(next), next};
  if (nextItem.address.empty()) return;
  // The item after the next one is queued at the same time.
  casts_.CastNext(nextItem, NextAfter(next, item.title));
}

void CastBar::OnAdvanced(const CastItem& item) {
  // The return value is ignored; a box showing another title is left alone, and the next item is
  // still queued.
  SelectEpisodeEntry(item.episodeIndex, item.episode);
  casts_.Session().SetNext(NextAfter(item.episodeIndex, item.title));
}

}  // namespace mm
