#include "cast/cast_session.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <utility>

#include "cast/device_origin.h"
#include "cast/relay_route.h"
#include "http/curl_transfer.h"
#include "relay/relay_session.h"
#include "relay/tcp_socket.h"
#include "util/encoding.h"
#include "util/text.h"

namespace mm {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

bool IsStoppedState(TransportState state) {
  return state == TransportState::Stopped || state == TransportState::NoMediaPresent;
}

// Whether a renderer's position shows the item open: it knows the length or has moved into it.
bool ShowsOpen(const PositionInfo& position) { return position.durationS > 0 || position.positionS > 0; }

// What the renderer's answers after Play say so far.
enum class PlayVerdict { Waiting, Plays, StillLoading, NeverPlayed };

// The renderer's answers during the cast step, one GetTransportInfo at a time.
class PlayConfirmation {
 public:
  PlayConfirmation(RendererControl& control, std::string address, const CastTimings& timings)
      : control_(control), address_(std::move(address)), timings_(timings) {}
  PlayVerdict Ask();

 private:
  bool ShowsAddressOpen();

  RendererControl& control_;
  const std::string address_;
  const CastTimings& timings_;
  const Clock::time_point start_ = Clock::now();
  std::optional<Clock::time_point> playingSince_;
  bool transitioned_ = false;
  int unanswered_ = 0;
};

// Kodi says PLAYING before it has opened the file, and says it for a file it will never open (a
// 404, STOPPED 0.7 s later): PLAYING counts once the renderer names the address open, or once
// it has lasted. Right after a switch it still names what it played before, which is not ours.
bool PlayConfirmation::ShowsAddressOpen() {
  PositionInfo position;
  if (!control_.GetPositionInfo(position).ok) return false;
  return (position.trackUri.empty() || position.trackUri == address_) && ShowsOpen(position);
}

PlayVerdict PlayConfirmation::Ask() {
  TransportState state = TransportState::Unknown;
  const ActionResult asked = control_.GetTransportInfo(state);
  const auto now = Clock::now();
  if (!asked.answered) {
    // A renderer that stops answering now is told as lost by the polls that follow.
    return ++unanswered_ >= timings_.unansweredPollsForLost ? PlayVerdict::Plays : PlayVerdict::Waiting;
  }
  if (!asked.ok || state == TransportState::Unknown || state == TransportState::Other) {
    return PlayVerdict::Plays;  // it does not tell its state (401, 602): Play accepted is all we know
  }
  if (state == TransportState::PausedPlayback) return PlayVerdict::Plays;
  if (state == TransportState::Playing) {
    if (!playingSince_) playingSince_ = now;
    const bool lasted = now - *playingSince_ >= Ms(timings_.playingHoldsMs);
    return lasted || ShowsAddressOpen() ? PlayVerdict::Plays : PlayVerdict::Waiting;
  }
  if (state == TransportState::Transitioning) {
    transitioned_ = true;
    return now - start_ >= Ms(timings_.transitioningLimitMs) ? PlayVerdict::StillLoading : PlayVerdict::Waiting;
  }
  // Loading or PLAYING that ends in a stop is a renderer that could not play the address.
  const bool gaveUp = transitioned_ || playingSince_ || now - start_ >= Ms(timings_.neverPlayedMs);
  return IsStoppedState(state) && gaveUp ? PlayVerdict::NeverPlayed : PlayVerdict::Waiting;
}

}  // namespace

std::string CastStateText(CastState state) {
  switch (state) {
    case CastState::Idle: return Gbk("未投屏");
    case CastState::Buffering: return Gbk("正在缓冲");
    case CastState::Playing: return Gbk("正在播放");
    case CastState::Paused: return Gbk("已暂停");
    case CastState::Stopped: return Gbk("已停止");
    case CastState::Ended: return Gbk("播放结束");
    case CastState::Lost: return Gbk("连接中断");
    case CastState::TakenOver: return Gbk("正在播放其他内容");
  }
  return {};
}

CastResult CastAndConfirm(RendererControl& control, const KeyValueTable& record, const CastItem& item,
                          const CastTimings& timings, const AbortSignal& abort, const std::string& protocolInfo) {
  CastResult result;
  const CastOutcome outcome = CastToRecord(item.address, record, item.title,
                                           {.abort = &abort, .timeoutMs = timings.castTimeoutMs}, protocolInfo);
  if (!outcome.ok) {
    result.message = CastMessage(item.title, outcome);
    result.refused = outcome.refusedAddress;
    result.unanswered = outcome.unanswered;
    return result;
  }
  const CastResult done{true, false, CastMessage(item.title, outcome)};
  // Play was accepted; whether the renderer plays shows in its transport state.
  std::mutex mutex;
  std::condition_variable woken;
  bool aborted = false;
  AbortSubscription subscription(&abort, [&] {
    std::lock_guard lock(mutex);
    aborted = true;
    woken.notify_all();
  });
  control.SetTimeout(timings.pollTimeoutMs);
  PlayConfirmation confirmation(control, item.address, timings);
  for (;;) {
    const PlayVerdict verdict = confirmation.Ask();
    if (abort.IsAborted() || verdict == PlayVerdict::Plays) return done;
    if (verdict == PlayVerdict::StillLoading) return {true, true, done.message};
    if (verdict == PlayVerdict::NeverPlayed) {
      result.message = Gbk("投屏失败：设备未能播放这个地址");
      result.refused = true;
      return result;
    }
    std::unique_lock lock(mutex);
    if (woken.wait_for(lock, Ms(timings.confirmIntervalMs), [&] { return aborted; })) return done;
  }
}

// The worker's side. Everything below `mutex` is shared with the window thread's calls; the
// rest belongs to the worker alone.
struct CastSession::Worker {
  enum class Command { PlayPause, Stop, Seek, Volume };

  Worker(CastSessionEvents e, std::shared_ptr<ResumeStore> r, CastTimings t)
      : events(std::move(e)), resume(std::move(r)), timings(t) {}

  const CastSessionEvents events;
  const std::shared_ptr<ResumeStore> resume;
  const CastTimings timings;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::optional<CastJob> pendingJob;
  bool casting = false;
  // The signal of the cast being started or followed: a new one for each job, aborted by a
  // newer Cast or Stop during the step and by Shutdown, so their requests end at once.
  std::shared_ptr<AbortSignal> castAbort;
  bool stepRunning = false;  // between taking a job and its castEnded
  bool stepStopped = false;  // Stop came during the step
  std::deque<std::pair<Command, int>> commands;
  std::optional<std::optional<CastItem>> pendingNext;
  CastStatus status;
  // The relay of the cast being followed: made and taken by the worker under `mutex`, so that
  // Shutdown can end its waits from the window thread.
  std::unique_ptr<relay::RelaySession> relay;

  // The worker's own.
  std::shared_ptr<AbortSignal> controlSignal;  // the one `control` was made with, kept while it lives
  std::unique_ptr<RendererControl> control;
  std::optional<CastItem> next;
  bool nextQueued = false, nextRefused = false;
  bool weStopped = false;          // the last stop was ours
  bool seekRefused = false;
  bool transportRefused = false;   // it does not tell its state: it plays while it answers
  int unanswered = 0;
  int lastPlayingPositionS = -1;   // where it was while it still played
  int pendingResumeS = -1;         // Seek there once it plays
  std::optional<Clock::time_point> resumeSince;  // when it first played with pendingResumeS waiting
  int seekTargetS = -1;            // the last Seek's target, while the renderer may not be there yet
  Clock::time_point soughtAt;
  std::string replacedUri;         // what the renderer held before sentUri, named for a moment longer
  Clock::time_point switchedAt;
  Clock::time_point stoppedSince, resumeNoteUntil, nextPoll;
  bool finishedTold = false;
  std::map<std::string, std::string> sinks;  // each renderer's sink list by UDN, asked once a run
  KeyValueTable record;          // the renderer being followed
  std::string sentUri;           // what it was given: the item's address or the relay's
  std::optional<relay::RelayOffer> relayed;  // what the renderer plays through the relay
  double segmentStartS = 0;
  std::optional<Clock::time_point> restartedAt;  // when the renderer was given a stream from segmentStartS

  // Seeks go by a new relay address starting at the segment.
  bool RelayedPlaylist() const { return relayed && relayed->kind != relay::OfferKind::File; }
  // A transport stream's position counts from segmentStartS.
  bool PositionFromSegment() const { return relayed && relayed->kind == relay::OfferKind::TransportStream; }
  // The playlist's length, which the renderer cannot know; -1 when there is none.
  int RelayDurationS() const { return relayed && relayed->duration > 0 ? static_cast<int>(relayed->duration) : -1; }

  void Run();
  bool TakeWork(std::optional<CastJob>& job, std::deque<std::pair<Command, int>>& todo);
  void DoWork(const std::optional<CastJob>& job, const std::deque<std::pair<Command, int>>& todo);
  void Recover(const std::optional<CastJob>& job);
  void StartCast(CastJob job);
  void LeavePrevious();
  void Follow(const CastJob& job, const RendererEndpoints& endpoints);
  CastResult UncastableResult(const CastJob& job);
  void ShowCastStarted(const CastJob& job, const CastResult& result);
  CastResult RunCastStep(const CastJob& job);
  bool EndCancelledStep();
  void StopRendererAfterStep();
  // The current cast's signal (the worker's own copy stays valid while it uses it).
  AbortSignal& Signal() {
    std::lock_guard lock(mutex);
    return *castAbort;
  }
  void Poll();
  bool AskTransportState(TransportState& state);
  bool PlaceInItem(PositionInfo& position);
  bool FollowOtherTrack(const CastStatus& s, const PositionInfo& position);
  bool StillOurs(const std::string& trackUri);
  bool JustSwitched() const { return Clock::now() - switchedAt < Ms(timings.switchGraceMs); }
  void NoteSeek(int target) {
    seekTargetS = target;
    soughtAt = Clock::now();
  }
  bool StaleAfterSeek(int positionS);
  CastState JudgeState(const CastStatus& s, TransportState state);
  struct ResumeOutcome {
    int resumedFromS = -1, failedFromS = -1;
  };
  ResumeOutcome ResumeWhereLeft(const PositionInfo* position);
  void ShowPolled(CastState shown, TransportState state, const PositionInfo* position, ResumeOutcome resume);
  bool EndAfterStop(const CastStatus& after);
  void QueueNextNearEnd(const CastStatus& after);
  void RunCommand(Command command, int value);
  void EndSession(CastState state);
  void KeepPosition();
  CastResult CastRouted(const CastJob& job);
  CastResult CastRelayed(const CastJob& job, relay::OriginKind kind, const std::string& sink,
                         relay::RelayFailure& why);
  std::string SinkOf(const KeyValueTable& renderer);
  bool StillAnswers();
  void StopRelay();
  bool SeekTo(int seconds);
  // Changes the shared status under the lock and tells it when it changed.
  template <class Change>
  void Update(Change&& change);
  bool Stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }
  // Under `mutex`: the step's requests end now, a relay still reading its playlist too.
  void CancelStep() {
    if (castAbort) castAbort->Abort();
    if (relay) relay->Stop();
  }
  CastStatus Snapshot() {
    std::lock_guard lock(mutex);
    return status;
  }
};

template <class Change>
void CastSession::Worker::Update(Change&& change) {
  CastStatus now;
  {
    std::lock_guard lock(mutex);
    CastStatus before = status;
    change(status);
    status.canSeek = status.active && status.durationS > 0 && !seekRefused;
    if (status == before || stopping) return;
    now = status;
  }
  if (events.statusChanged) events.statusChanged(now);
}

void CastSession::Worker::KeepPosition() {
  const CastStatus s = Snapshot();
  if (!resume || s.item.address.empty()) return;
  const int position = s.positionS >= 0 ? s.positionS : lastPlayingPositionS;
  if (ResumeStore::WorthResuming(position, s.durationS)) {
    resume->Remember(s.item.address, position);
  } else if (position >= 3) {
    resume->Forget(s.item.address);  // stopped within its last tenth: seen
  }
}

void CastSession::Worker::EndSession(CastState state) {
  Update([&](CastStatus& s) {
    s.active = false;
    s.starting = false;
    s.state = state;
  });
}

// The cast step, cancelled as a whole when its signal fires: whatever the renderer or the
// relay said by then no longer counts.
CastResult CastSession::Worker::RunCastStep(const CastJob& job) {
  CastResult result = CastRouted(job);
  if (Signal().IsAborted()) return {.cancelled = true};
  return result;
}

// 停止 during the step ends the cast as stopped; another cast just goes on with its own. The
// relay ends either way. True when the renderer is to be told to stop (the address may have
// reached it), which StopRendererAfterStep does once the step's end has been told.
bool CastSession::Worker::EndCancelledStep() {
  bool stopped = false;
  {
    std::lock_guard lock(mutex);
    stopped = stepStopped && !pendingJob;
    // The step's own signal has fired; what follows gets one that a Cast or Shutdown can fire.
    if (stopped) castAbort = std::make_shared<AbortSignal>();
  }
  StopRelay();
  if (stopped) EndSession(CastState::Stopped);
  return stopped;
}

void CastSession::Worker::StopRendererAfterStep() {
  std::shared_ptr<AbortSignal> signal;
  {
    std::lock_guard lock(mutex);
    signal = castAbort;
  }
  RendererControl stopper(control->Endpoints(), SoapOptions{.abort = signal.get(), .timeoutMs = timings.pollTimeoutMs});
  stopper.Stop();
}

// What played before stops being followed: where it was is kept, and its relay ends with it.
void CastSession::Worker::LeavePrevious() {
  const CastStatus before = Snapshot();
  if (before.active && (before.state == CastState::Playing || before.state == CastState::Paused ||
                        before.state == CastState::Buffering)) {
    KeepPosition();
  }
  StopRelay();
}

// The renderer of `job` becomes the one followed, from a clean slate; the status shows the
// step starting.
void CastSession::Worker::Follow(const CastJob& job, const RendererEndpoints& endpoints) {
  record = job.record;
  replacedUri = sentUri;
  sentUri = job.item.address;
  {
    std::lock_guard lock(mutex);
    controlSignal = castAbort;
  }
  control = std::make_unique<RendererControl>(endpoints, SoapOptions{.abort = controlSignal.get(), .timeoutMs = timings.castTimeoutMs});
  next = job.next;
  nextQueued = nextRefused = weStopped = seekRefused = transportRefused = finishedTold = false;
  unanswered = 0;
  lastPlayingPositionS = -1;
  pendingResumeS = -1;
  resumeSince.reset();
  seekTargetS = -1;
  Update([&](CastStatus& s) {
    s = CastStatus{};
    s.starting = true;
    s.state = CastState::Buffering;
    s.device = job.record.GetText("name");
    s.udn = job.record.GetText("uuid");
    s.item = job.item;
  });
}

// A renderer without an AVTransport service: the cast itself says why.
CastResult CastSession::Worker::UncastableResult(const CastJob& job) {
  CastResult result;
  result.message = CastMessage(job.item.title, CastToRecord(job.item.address, job.record, job.item.title,
                                                            {.abort = &Signal(), .timeoutMs = timings.castTimeoutMs}));
  return result;
}

// The renderer took the address: its controls open, with its volume and where this item was
// left last time.
void CastSession::Worker::ShowCastStarted(const CastJob& job, const CastResult& result) {
  control->SetTimeout(timings.castTimeoutMs);
  int volume = -1;
  const bool hasVolume = control->Endpoints().HasRenderingControl() && control->GetVolume(volume).ok && volume >= 0;
  if (resume) {
    const int kept = resume->PositionOf(job.item.address);
    if (kept >= 3) pendingResumeS = kept;
  }
  const bool throughRelay = relayed.has_value();
  switchedAt = Clock::now();
  Update([&](CastStatus& s) {
    s.active = true;
    s.starting = false;
    s.state = result.buffering ? CastState::Buffering : CastState::Playing;
    s.hasVolume = hasVolume;
    s.volume = volume;
    s.relayed = throughRelay;
    if (RelayDurationS() > 0) s.durationS = RelayDurationS();
  });
}

void CastSession::Worker::StartCast(CastJob job) {
  if (job.localNetworkCheck) job.localNetworkAllowed = job.localNetworkCheck();
  LeavePrevious();
  RendererEndpoints endpoints;
  const bool castable = ReadRendererEndpoints(job.record, endpoints);
  Follow(job, endpoints);
  const CastResult result = castable ? RunCastStep(job) : UncastableResult(job);
  if (Stopping()) return;
  bool stopRenderer = false;
  if (result.cancelled) {
    stopRenderer = EndCancelledStep();
  } else if (result.ok) {
    ShowCastStarted(job, result);
  } else {
    EndSession(CastState::Idle);
  }
  {
    std::lock_guard lock(mutex);
    casting = pendingJob.has_value();
    stepRunning = false;
  }
  if (events.castEnded) events.castEnded(job, result);
  if (stopRenderer) StopRendererAfterStep();
  if (result.ok) {
    nextPoll = Clock::now() + Ms(timings.pollIntervalMs);
    Poll();
  }
}

void CastSession::Worker::RunCommand(Command command, int value) {
  const CastStatus s = Snapshot();
  if (!s.active || !control) return;
  control->SetTimeout(timings.castTimeoutMs);
  switch (command) {
    case Command::PlayPause: {
      const bool resumePlay = s.state == CastState::Paused || s.state == CastState::Stopped;
      if (resumePlay ? control->Play().ok : control->Pause().ok) {
        weStopped = false;
        Update([&](CastStatus& st) { st.state = resumePlay ? CastState::Playing : CastState::Paused; });
      }
      break;
    }
    case Command::Stop:
      if (control->Stop().ok) {
        KeepPosition();
        weStopped = true;
        stoppedSince = Clock::now();
        Update([](CastStatus& st) { st.state = CastState::Stopped; });
      }
      if (s.relayed) {
        // A stopped relay serves nothing more: the cast is over.
        StopRelay();
        EndSession(CastState::Stopped);
      }
      break;
    case Command::Seek: {
      if (!s.canSeek) break;
      // Where it plays from now: a stop glimpsed while the renderer moves there is judged by
      // this, not by where it was (a seek back from near the end is not the end).
      if (RelayedPlaylist()) {
        if (SeekTo(value)) {
          NoteSeek(value);
          lastPlayingPositionS = value;
          Update([&](CastStatus& st) { st.positionS = value; });
        }
        break;
      }
      const ActionResult sought = control->Seek(value);
      if (sought.ok) {
        NoteSeek(value);
        lastPlayingPositionS = value;
        Update([&](CastStatus& st) { st.positionS = value; });
      } else if (sought.answered) {
        seekRefused = true;  // it will not seek this, nor anything else of this cast
        Update([](CastStatus&) {});
      }
      break;
    }
    case Command::Volume:
      if (s.hasVolume && control->SetVolume(value).ok) Update([&](CastStatus& st) { st.volume = value; });
      break;
  }
}

// False when this poll ends here: shutting down, or the renderer did not answer (too many
// times in a row: it is gone).
bool CastSession::Worker::AskTransportState(TransportState& state) {
  control->SetTimeout(timings.pollTimeoutMs);
  const ActionResult transport = control->GetTransportInfo(state);
  if (Stopping()) return false;
  if (!transport.answered) {
    if (++unanswered >= timings.unansweredPollsForLost) EndSession(CastState::Lost);
    return false;
  }
  unanswered = 0;
  if (!transport.ok) transportRefused = true;
  return true;
}

// The renderer's position as a place in the item; false for one that is no place in it yet.
bool CastSession::Worker::PlaceInItem(PositionInfo& position) {
  if (restartedAt) {
    // Until it has opened the new stream a renderer goes on telling where it was in the old
    // one (gmediarender for about a second), which would put the bar past the seek. A position
    // the new stream cannot have reached yet is that.
    const double sinceS = std::chrono::duration<double>(Clock::now() - *restartedAt).count();
    if (sinceS < 10 && position.positionS > sinceS + 1) return false;
    restartedAt.reset();
  }
  if (PositionFromSegment() && position.positionS >= 0) {
    position.positionS += static_cast<int>(segmentStartS);
  }
  if (RelayDurationS() > 0) position.durationS = RelayDurationS();
  return !StaleAfterSeek(position.positionS);
}

// A renderer that took a Seek may go on telling where it was for a moment (Kodi for up to half
// a second); shown, the bar would jump back and forth. A position far from the target soon
// after the Seek is that. The relay's streams have their own test (PlaceInItem).
bool CastSession::Worker::StaleAfterSeek(int positionS) {
  if (seekTargetS < 0 || RelayedPlaylist() || positionS < 0) return false;
  const double sinceS = std::chrono::duration<double>(Clock::now() - soughtAt).count();
  if (sinceS >= timings.seekSettleMs / 1000.0) {
    seekTargetS = -1;
    return false;
  }
  // Renderers land on a key frame near the target, seconds off.
  constexpr double kLandingS = 5;
  return std::abs(positionS - seekTargetS) > sinceS + kLandingS;
}

// The renderer names something other than what it was given: what we queued, what it held
// before (for a moment), or what another controller gave it. True when the poll ends here.
bool CastSession::Worker::FollowOtherTrack(const CastStatus& s, const PositionInfo& position) {
  if (nextQueued && next && position.trackUri == next->address) {
    if (resume) resume->Forget(s.item.address);
    const CastItem now = *next;
    sentUri = now.address;
    next.reset();
    nextQueued = nextRefused = finishedTold = false;
    lastPlayingPositionS = -1;
    Update([&](CastStatus& st) {
      st.item = now;
      st.positionS = position.positionS;
      st.durationS = position.durationS;
    });
    if (events.advanced) events.advanced(now);
    return true;
  }
  if (StillOurs(position.trackUri)) return false;
  KeepPosition();
  EndSession(CastState::TakenOver);
  return true;
}

// Kodi names the address it played before in GetPositionInfo for a moment after it was given
// ours, while its GetMediaInfo already names ours. Another controller is a renderer naming a
// third address, not the one just replaced; GetMediaInfo is the second opinion.
bool CastSession::Worker::StillOurs(const std::string& trackUri) {
  const bool justSwitched = JustSwitched();
  if (justSwitched && trackUri == replacedUri) return true;
  std::string current;
  control->SetTimeout(timings.pollTimeoutMs);
  const ActionResult media = control->GetMediaInfo(current);
  if (media.ok && !current.empty()) return current == sentUri;
  return justSwitched;
}

// The state to show for what the renderer told; a stop is an end when it came near the end
// and was not ours.
CastState CastSession::Worker::JudgeState(const CastStatus& s, TransportState state) {
  if (transportRefused) return s.state == CastState::Buffering ? CastState::Playing : s.state;
  if (state == TransportState::Playing) return CastState::Playing;
  if (state == TransportState::PausedPlayback) return CastState::Paused;
  if (state == TransportState::Transitioning) return CastState::Buffering;
  if (!IsStoppedState(state)) return s.state;
  const bool running = s.state != CastState::Stopped && s.state != CastState::Ended;
  if (running) stoppedSince = Clock::now();
  const int last = lastPlayingPositionS >= 0 ? lastPlayingPositionS : s.positionS;
  const bool atEnd = !weStopped && s.durationS > 0 && last >= 0 && last >= s.durationS - timings.nextWithinEndS;
  if (running && !atEnd && !weStopped) KeepPosition();
  return atEnd ? CastState::Ended : CastState::Stopped;
}

// Once it plays, it goes to where the item was left last time. A renderer that says PLAYING
// before it has opened the file refuses a Seek until then (Kodi: 501 Action Failed), so the
// Seek waits for the item open (or PLAYING that lasted), and a refused one is tried again for a
// while before the status tells that it could not go on from there.
CastSession::Worker::ResumeOutcome CastSession::Worker::ResumeWhereLeft(const PositionInfo* position) {
  if (pendingResumeS < 0) return {};
  const auto now = Clock::now();
  if (!resumeSince) resumeSince = now;
  const auto waited = now - *resumeSince;
  if (!(position && ShowsOpen(*position)) && waited < Ms(timings.playingHoldsMs)) return {};
  const int target = pendingResumeS;
  const bool sought = SeekTo(target);
  if (!sought && waited < Ms(timings.resumeRetryMs)) return {};
  pendingResumeS = -1;
  resumeNoteUntil = now + Ms(timings.resumeNoteMs);
  if (!sought) return {.failedFromS = target};
  lastPlayingPositionS = target;
  NoteSeek(target);
  return {.resumedFromS = target};
}

// `position` is null when the renderer told none that counts.
void CastSession::Worker::ShowPolled(CastState shown, TransportState state, const PositionInfo* position,
                                     ResumeOutcome resume) {
  const bool noteOver = Clock::now() >= resumeNoteUntil;
  std::string relayNote;
  {
    std::lock_guard lock(mutex);
    if (relay) relayNote = relay->Status();
  }
  Update([&](CastStatus& st) {
    st.state = shown;
    st.relayNote = relayNote;
    if (position) {
      // A stopped renderer forgets its position; the status keeps where it stopped.
      if (!IsStoppedState(state) || position->positionS > 0) st.positionS = position->positionS;
      if (position->durationS > 0) st.durationS = position->durationS;
    }
    if (resume.resumedFromS >= 0) {
      st.resumedFromS = resume.resumedFromS;
      st.positionS = resume.resumedFromS;
    } else if (noteOver) {
      st.resumedFromS = -1;
    }
    if (resume.failedFromS >= 0) {
      st.resumeFailedS = resume.failedFromS;
    } else if (noteOver) {
      st.resumeFailedS = -1;
    }
  });
}

// An end is told once; a stop or an end that lasts ends the session. True when it ended.
bool CastSession::Worker::EndAfterStop(const CastStatus& after) {
  if (after.state == CastState::Ended && !finishedTold) {
    finishedTold = true;
    if (resume) resume->Forget(after.item.address);
    if (events.finished) events.finished(after.item);
  }
  if ((after.state == CastState::Stopped || after.state == CastState::Ended) &&
      Clock::now() - stoppedSince >= Ms(timings.idleAfterStopMs)) {
    EndSession(after.state);
    return true;
  }
  return false;
}

// The next item goes to the renderer ahead of the end, where it takes one.
// Not after a relayed item: what follows goes through routing anew when this one ends.
void CastSession::Worker::QueueNextNearEnd(const CastStatus& after) {
  if (next && !nextQueued && !nextRefused && !relayed && after.durationS > 0 && after.positionS >= 0 &&
      after.durationS - after.positionS <= timings.queueNextBeforeEndS) {
    control->SetTimeout(timings.castTimeoutMs);
    const ActionResult queued = control->SetNextUri(next->address, next->title);
    nextQueued = queued.ok;
    nextRefused = !queued.ok;
  }
}

void CastSession::Worker::Poll() {
  const CastStatus s = Snapshot();
  if (!s.active || !control) return;
  TransportState state = TransportState::Unknown;
  if (!AskTransportState(state)) return;
  PositionInfo position;
  const bool told = control->GetPositionInfo(position).ok;
  if (Stopping()) return;
  bool positioned = told && PlaceInItem(position);
  // Another controller gave the renderer something else; or it went on to what we queued; or
  // it still names, with its time, what it held before ours.
  if (positioned && !position.trackUri.empty() && position.trackUri != sentUri) {
    if (FollowOtherTrack(s, position)) return;
    positioned = !JustSwitched();
  }
  const CastState shown = JudgeState(s, state);
  const bool playing = shown == CastState::Playing;
  if (playing && positioned && position.positionS >= 0) lastPlayingPositionS = position.positionS;
  const ResumeOutcome resumed = playing ? ResumeWhereLeft(positioned ? &position : nullptr) : ResumeOutcome{};
  ShowPolled(shown, state, positioned ? &position : nullptr, resumed);
  const CastStatus after = Snapshot();
  if (EndAfterStop(after)) return;
  if (playing) QueueNextNearEnd(after);
}

// A renderer that never answered the address may still answer everything else: Rygel, given
// an HLS playlist whose origin sends no contentFeatures.dlna.org, never answers
// SetAVTransportURI (it lists HLS types all the same). That is a renderer stuck on the address,
// not a renderer gone.
bool CastSession::Worker::StillAnswers() {
  control->SetTimeout(timings.pollTimeoutMs);
  TransportState state = TransportState::Unknown;
  const bool answered = control->GetTransportInfo(state).answered;
  control->SetTimeout(timings.castTimeoutMs);
  return answered && !Stopping();
}

std::string CastSession::Worker::SinkOf(const KeyValueTable& renderer) {
  const std::string udn = renderer.GetText("uuid");
  if (const auto known = sinks.find(udn); known != sinks.end()) return known->second;
  std::string sink;
  control->SetTimeout(timings.pollTimeoutMs);
  const ActionResult asked = control->GetProtocolInfo(sink);
  control->SetTimeout(timings.castTimeoutMs);
  if (asked.answered) sinks[udn] = sink;  // one that did not answer is asked again next time
  return sink;
}

void CastSession::Worker::StopRelay() {
  std::unique_ptr<relay::RelaySession> old;
  {
    std::lock_guard lock(mutex);
    old = std::move(relay);
  }
  if (old) old->Stop();
  relayed.reset();
  segmentStartS = 0;
  restartedAt.reset();
}

CastResult CastSession::Worker::CastRouted(const CastJob& job) {
  const std::string& address = job.item.address;
  sentUri = address;
  // Only what the relay can fetch can go through it.
  AbortSignal& abort = Signal();
  if (!IsWebUrl(address)) {
    return CastAndConfirm(*control, job.record, job.item, timings, abort);
  }
  const std::string sink = SinkOf(job.record);
  const relay::OriginKind kind = relay::ClassifyOrigin(address, &abort, job.localNetworkAllowed);
  if (Stopping() || abort.IsAborted()) return {};
  const CastRoute route = ChooseRoute(address, kind == relay::OriginKind::Hls, MimeTypeForAddress(address), sink);
  relay::RelayFailure why = relay::RelayFailure::None;
  if (route == CastRoute::Relay) return CastRelayed(job, kind, sink, why);
  CastResult direct = CastAndConfirm(*control, job.record, job.item, timings, abort);
  if (direct.ok || Stopping()) return direct;
  // Whatever its sink list says, a renderer that hangs on the address gets the relay's, which
  // carries the DLNA headers it may have waited for.
  const bool hung = direct.unanswered && StillAnswers();
  if (!hung && (route == CastRoute::Direct || !direct.refused)) return direct;
  CastResult relayed = CastRelayed(job, kind, sink, why);
  // A relay that could not even start says less than the renderer's refusal, unless it tells
  // the user something they can act on.
  const bool relayTells = why == relay::RelayFailure::None || why == relay::RelayFailure::UnsupportedEncryption ||
                          why == relay::RelayFailure::LocalNetworkAddress;
  return relayed.ok || relayTells ? relayed : direct;
}

CastResult CastSession::Worker::CastRelayed(const CastJob& job, relay::OriginKind kind, const std::string& sink,
                                            relay::RelayFailure& why) {
  const RendererEndpoints& endpoints = control->Endpoints();
  const std::string rendererIp = Ipv4LiteralHost(ControlRequestUrl(endpoints.base, endpoints.avTransportUrl));
  const std::string local = rendererIp.empty() ? std::string() : relay::LocalAddressTowards(rendererIp);
  relay::RelaySession* session = nullptr;
  {
    std::lock_guard lock(mutex);
    if (stopping || castAbort->IsAborted()) return {};
    relay = std::make_unique<relay::RelaySession>();
    session = relay.get();
  }
  why = local.empty() ? relay::RelayFailure::NoLocalAddress
                      : session->Start({.originUrl = job.item.address,
                                        .rendererAddress = rendererIp,
                                        .localAddress = local,
                                        .sinkProtocolInfo = sink,
                                        .kind = kind,
                                        .localNetworkAllowed = job.localNetworkAllowed});
  if (why != relay::RelayFailure::None) {
    StopRelay();
    return {.message = relay::StatusText(why)};
  }
  const relay::RelayOffer offer = session->Offer();
  CastItem sent = job.item;
  sent.address = offer.url;
  CastResult result = CastAndConfirm(*control, job.record, sent, timings, Signal(), offer.protocolInfo);
  if (!result.ok) {
    // A stream the relay had to end is why the renderer never played: that is what to tell.
    if (std::string note = session->Status(); !note.empty()) result.message = note;
    StopRelay();
    return result;
  }
  sentUri = offer.url;
  relayed = offer;
  return result;
}

bool CastSession::Worker::SeekTo(int seconds) {
  if (!RelayedPlaylist()) return control->Seek(seconds).ok;
  // The relay's stream has no byte positions a renderer could seek by: it is given a new
  // address of the same cast that starts at the segment holding the time.
  relay::RelaySession* session = nullptr;
  {
    std::lock_guard lock(mutex);
    session = relay.get();
  }
  if (!session) return false;
  const std::string url = session->UrlFrom(seconds);
  const double start = session->SegmentStartFor(seconds);
  const CastOutcome sent = CastToRecord(url, record, Snapshot().item.title,
                                        {.abort = &Signal(), .timeoutMs = timings.castTimeoutMs}, relayed->protocolInfo);
  if (!sent.ok) return false;
  replacedUri = sentUri;
  sentUri = url;
  switchedAt = Clock::now();
  if (PositionFromSegment()) {
    segmentStartS = start;
    restartedAt = Clock::now();
  }
  return true;
}

void CastSession::Worker::Run() {
  for (;;) {
    std::optional<CastJob> job;
    std::deque<std::pair<Command, int>> todo;
    if (!TakeWork(job, todo)) return;
    try {
      DoWork(job, todo);
    } catch (const std::exception&) {
      // Memory that a renderer's or an origin's answer asked for and that cannot be had ends
      // this cast, not the program.
      Recover(job);
    }
  }
}

// Waits for a job, commands or the next poll; false once the session shuts down.
bool CastSession::Worker::TakeWork(std::optional<CastJob>& job, std::deque<std::pair<Command, int>>& todo) {
  std::unique_lock lock(mutex);
  const bool following = status.active;
  auto ready = [&] { return stopping || pendingJob || !commands.empty() || pendingNext; };
  if (following) {
    wake.wait_until(lock, nextPoll, ready);
  } else {
    wake.wait(lock, ready);
  }
  if (stopping) return false;
  job = std::move(pendingJob);
  pendingJob.reset();
  if (job) {
    // From here on a newer Cast, a Stop or Shutdown ends this job's requests.
    castAbort = std::make_shared<AbortSignal>();
    stepRunning = true;
    stepStopped = false;
  }
  todo.swap(commands);
  if (pendingNext) {
    if (status.active) {
      next = *pendingNext;
      nextQueued = nextRefused = false;
    }
    pendingNext.reset();
  }
  return true;
}

void CastSession::Worker::DoWork(const std::optional<CastJob>& job, const std::deque<std::pair<Command, int>>& todo) {
  if (job) {
    StartCast(*job);
    return;
  }
  for (const auto& [command, value] : todo) {
    if (Stopping()) return;
    RunCommand(command, value);
  }
  if (Clock::now() >= nextPoll) {
    nextPoll = Clock::now() + Ms(timings.pollIntervalMs);
    Poll();
  }
}

void CastSession::Worker::Recover(const std::optional<CastJob>& job) {
  StopRelay();
  bool inStep = false;
  {
    std::lock_guard lock(mutex);
    inStep = stepRunning;
    stepRunning = false;
    casting = pendingJob.has_value();
  }
  EndSession(CastState::Lost);
  if (job && inStep && events.castEnded) events.castEnded(*job, {.message = Gbk("投屏失败：内存不足")});
}

CastSession::CastSession(CastSessionEvents events, std::shared_ptr<ResumeStore> resume, CastTimings timings)
    : worker_(std::make_unique<Worker>(std::move(events), std::move(resume), timings)) {
  thread_ = std::thread([worker = worker_.get()] { worker->Run(); });
}

CastSession::~CastSession() { Shutdown(); }

void CastSession::Cast(CastJob job) {
  {
    std::lock_guard lock(worker_->mutex);
    if (worker_->stopping) return;
    worker_->pendingJob = std::move(job);
    worker_->casting = true;
    worker_->commands.clear();
    // A step ends now; so does the short stop sent after one that 停止 ended.
    if (worker_->stepRunning || !worker_->status.active) worker_->CancelStep();
  }
  worker_->wake.notify_one();
}

bool CastSession::IsCasting() const {
  std::lock_guard lock(worker_->mutex);
  return worker_->casting;
}

namespace {
template <class Worker, class Command>
void Queue(Worker& worker, Command command, int value) {
  {
    std::lock_guard lock(worker.mutex);
    if (worker.stopping || !worker.status.active) return;
    worker.commands.emplace_back(command, value);
  }
  worker.wake.notify_one();
}
}  // namespace

void CastSession::PlayPause() { Queue(*worker_, Worker::Command::PlayPause, 0); }

void CastSession::Stop() {
  {
    std::lock_guard lock(worker_->mutex);
    if (worker_->stopping) return;
    if (worker_->pendingJob) {
      // A cast not started yet is simply not started.
      worker_->pendingJob.reset();
      if (!worker_->stepRunning) worker_->casting = false;
    }
    if (worker_->stepRunning) {
      worker_->stepStopped = true;
      worker_->CancelStep();
    } else if (worker_->status.active) {
      worker_->commands.emplace_back(Worker::Command::Stop, 0);
    }
  }
  worker_->wake.notify_one();
}
void CastSession::Seek(int seconds) { Queue(*worker_, Worker::Command::Seek, seconds); }
void CastSession::SetVolume(int volume) { Queue(*worker_, Worker::Command::Volume, volume); }

void CastSession::SetNext(std::optional<CastItem> next) {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->pendingNext = std::move(next);
  }
  worker_->wake.notify_one();
}

CastStatus CastSession::Status() const {
  std::lock_guard lock(worker_->mutex);
  return worker_->status;
}

void CastSession::Shutdown() {
  {
    std::lock_guard lock(worker_->mutex);
    if (worker_->stopping) return;
    worker_->stopping = true;
    // A relay still reading its playlist gives up now; the worker stops it for good.
    if (worker_->relay) worker_->relay->Stop();
    if (worker_->castAbort) worker_->castAbort->Abort();
  }
  worker_->wake.notify_one();
  if (thread_.joinable()) thread_.join();
  worker_->StopRelay();
  // Closing the program while something plays counts as a stop there.
  const CastStatus last = worker_->Snapshot();
  if (last.active && (last.state == CastState::Playing || last.state == CastState::Paused)) worker_->KeepPosition();
}

}  // namespace mm
