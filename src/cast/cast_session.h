#pragma once
// A cast session: an address cast to a renderer, followed until the renderer is done with it.
//
// The cast step sends the address and Play, then asks the renderer what it does (a renderer
// that accepts Play may still fail to play: it stays STOPPED, goes TRANSITIONING and then
// STOPPED, or says PLAYING before it has opened the file and STOPPED once it could not) and
// counts the cast as done only once it plays. Afterwards the session asks the
// renderer about its state and position once a second on its own worker, never on the window
// thread, over one kept connection; it stops asking a few seconds after the renderer stopped,
// when the renderer has stopped answering, or when another controller has given it something
// else to play. Meanwhile it sends the transport controls and the volume, queues the next item
// where the renderer takes one (SetNextAVTransportURI) and follows it when it switches, and
// keeps where an address stopped so that casting it again goes on from there.
//
// An address the renderer cannot play as it is (an HLS playlist on a TV without HLS, one it
// refuses or never plays) goes through a relay on this computer (see relay_route.h); the relay
// belongs to the cast and stops with it: 停止, another cast, Shutdown.
//
// Nothing here knows the window: what the session does comes out through CastSessionEvents,
// called on the worker; a receiver hands them over to its window thread.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cast/av_transport.h"
#include "cast/renderer_control.h"
#include "cast/resume_store.h"
#include "http/abort_signal.h"
#include "util/key_value_table.h"

namespace mm {

// How long the session waits for what. The defaults are the program's; tests shorten them.
struct CastTimings {
  int confirmIntervalMs = 500;       // GetTransportInfo after Play, this often
  int neverPlayedMs = 3000;          // still STOPPED this long after Play: it will not play
  int transitioningLimitMs = 20000;  // still TRANSITIONING this long: done, but buffering
  int pollIntervalMs = 1000;
  int idleAfterStopMs = 5000;        // polling ends this long after the renderer stopped
  int unansweredPollsForLost = 3;
  long pollTimeoutMs = 3000;         // one poll's request
  long castTimeoutMs = 15000;        // one request of the cast step or of a control
  int queueNextBeforeEndS = 30;      // SetNextAVTransportURI this long before the end
  int nextWithinEndS = 15;           // a stop this close to the end is the end
  int resumeNoteMs = 5000;           // how long the status tells where it went on from
  int playingHoldsMs = 2000;         // PLAYING this long counts, the file shown open or not
  int resumeRetryMs = 5000;          // a refused seek to the kept position is tried again this long
  int switchGraceMs = 5000;          // the address just replaced may still be named this long
  int seekSettleMs = 2000;           // after a Seek, a position far from it is the old one this long
};

enum class CastState { Idle, Buffering, Playing, Paused, Stopped, Ended, Lost, TakenOver };
// The state's words as the status shows them, in program text: 未投屏, 正在缓冲, ...
std::string CastStateText(CastState state);

// One thing to play: its address, the title it belongs to and the episode's label.
struct CastItem {
  std::string address, title, episode;  // program text
  int episodeIndex = -1;                // its entry in the episode box; -1 for none
  bool operator==(const CastItem&) const = default;
};

struct CastJob {
  KeyValueTable record;  // the renderer's registry record
  CastItem item;
  std::optional<CastItem> next;  // what follows it by itself, if anything
  bool automatic = false;        // the session went on to the next episode itself
  // Whether what the relay fetches for it may be on the user's own network: only when the
  // catalogue source that named the address is there too (relay::RelayRequest).
  bool localNetworkAllowed = false;
  // When set, decides localNetworkAllowed on the session's worker as the cast starts: it may
  // have to look up a host name, which the window thread must not wait for.
  std::function<bool()> localNetworkCheck;
};

struct CastStatus {
  bool active = false;  // a renderer is being followed: its controls can be used
  bool starting = false;  // a cast step runs: 停止 ends it
  CastState state = CastState::Idle;
  std::string device;   // the renderer's name (program text)
  std::string udn;
  CastItem item;
  int positionS = -1, durationS = -1;
  bool canSeek = false;    // the duration is known and the renderer has not refused a Seek
  bool hasVolume = false;  // the renderer has RenderingControl and told its volume
  int volume = -1;
  int resumedFromS = -1;   // the position the cast went on from, told for a moment
  int resumeFailedS = -1;  // the kept position the renderer would not go to, told for a moment
  bool relayed = false;    // the renderer plays it through the relay on this computer
  std::string relayNote;   // why the relay's stream ended early (program text), "" while all is well
  bool operator==(const CastStatus&) const = default;
};

// The outcome of a cast step.
struct CastResult {
  bool ok = false;
  bool buffering = false;  // done, but the renderer was still loading when we stopped waiting
  std::string message;     // program text: "<title>投屏完成" or "投屏失败：..."
  bool refused = false;    // the renderer refused the address, or took it and never played it
  bool unanswered = false;  // the renderer never answered the cast step
  bool cancelled = false;   // 停止 or another cast ended the step: nothing to tell
};

struct CastSessionEvents {
  std::function<void(const CastStatus&)> statusChanged;
  std::function<void(const CastJob&, const CastResult&)> castEnded;
  // The renderer stopped by itself at the end of `item`, with nothing queued after it.
  std::function<void(const CastItem& item)> finished;
  // The renderer went on to the queued next item by itself.
  std::function<void(const CastItem& item)> advanced;
};

// The cast step: sends `item` to the renderer of `control` and waits until it plays (or fails
// to). `control` carries the renderer; `record` is its registry record. Waits end early when
// `abort` is set. `protocolInfo` goes with an address this computer serves (see CastToRecord).
CastResult CastAndConfirm(RendererControl& control, const KeyValueTable& record, const CastItem& item,
                          const CastTimings& timings, const AbortSignal& abort, const std::string& protocolInfo = {});

class CastSession {
 public:
  explicit CastSession(CastSessionEvents events, std::shared_ptr<ResumeStore> resume, CastTimings timings = {});
  ~CastSession();  // Shutdown
  CastSession(const CastSession&) = delete;
  CastSession& operator=(const CastSession&) = delete;

  // Starts a cast; one already waiting to start is replaced, and one in its cast step ends at
  // once (its castEnded says it was cancelled). A session being followed ends (and where its
  // address stopped is kept).
  void Cast(CastJob job);
  // From Cast until its castEnded has been called.
  bool IsCasting() const;

  // The controls; each does nothing without an active session, but Stop also ends a cast still
  // in its step (the renderer is told to stop, in case the address reached it).
  void PlayPause();
  void Stop();
  void Seek(int seconds);
  void SetVolume(int volume);
  // What follows the current item by itself (nothing: no next).
  void SetNext(std::optional<CastItem> next);

  CastStatus Status() const;

  // Keeps where a playing address is, aborts the requests in flight and joins the worker. The
  // events are not called any more. Later calls do nothing.
  void Shutdown();

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
  std::thread thread_;
};

}  // namespace mm
