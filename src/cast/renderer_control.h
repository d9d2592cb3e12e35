#pragma once
// Controlling a renderer after the cast: what it does (GetTransportInfo, GetPositionInfo), the
// transport controls (Play, Pause, Stop, Seek by REL_TIME, SetNextAVTransportURI), the address it
// holds (GetMediaInfo) and the volume through its RenderingControl service (GetVolume, SetVolume
// on the Master channel). UPnP AVTransport:1 and RenderingControl:1; later versions answer the
// same actions.
//
// One RendererControl belongs to one thread (a cast session's worker): it keeps its connection
// to the renderer between the actions, since a session asks twice every second.

#include <memory>
#include <string>
#include <string_view>

#include "cast/av_transport.h"
#include "util/key_value_table.h"

namespace mm {

class CurlSession;

// Where a renderer's two services answer.
struct RendererEndpoints {
  std::string udn;   // the record's "uuid"
  std::string name;  // program text
  std::string base;  // what control URLs are resolved against
  std::string avTransportUrl, avTransportType;
  std::string renderingUrl, renderingType;  // empty when the renderer has no RenderingControl
  std::string connectionUrl, connectionType;  // ConnectionManager; empty when it has none
  bool HasRenderingControl() const { return !renderingType.empty(); }
};

// The renderer's endpoints from its registry record; false when it offers no AVTransport.
bool ReadRendererEndpoints(const KeyValueTable& record, RendererEndpoints& endpoints);

// Whether a service type is RenderingControl of any version.
bool IsRenderingControlType(std::string_view serviceType);

// How one action went: answered at all, accepted, else the UPnP error (0 without one). The
// output arguments of an accepted action, by name, as program text.
struct ActionResult {
  bool answered = false;
  bool ok = false;
  int errorCode = 0;
  int status = 0;
  KeyValueTable values;
};

// The output arguments of an action's answer: the children of its "...Response" element.
KeyValueTable ReadActionResponse(std::string_view body);

// The longest play time a renderer can tell: more hours than any film or recording has. Some
// renderers say 596523 hours (2^31 milliseconds) for a live stream or for nothing at all.
inline constexpr int kLongestPlayTimeHours = 999;
inline constexpr int kLongestPlayTimeS = kLongestPlayTimeHours * 3600 + 59 * 60 + 59;
// Without a duration, a position past a day is a renderer's error rather than a film's.
inline constexpr int kLongestPositionWithoutDurationS = 24 * 3600;

// "H:MM:SS" (up to kLongestPlayTimeHours, an optional fraction after the seconds) to seconds;
// -1 for anything else, NOT_IMPLEMENTED included.
int ParsePlayTime(std::string_view text);
// `positionS` when something `durationS` long (0 or -1: unknown) can be there; else -1.
int PlausiblePosition(int positionS, int durationS);
// Seconds as "HH:MM:SS" (more hour digits past 99 hours); "--:--:--" for a negative value.
std::string FormatPlayTime(int seconds);

// The transport states a renderer reports (UPnP AVTransport, TransportState).
enum class TransportState { Unknown, Stopped, Playing, Transitioning, PausedPlayback, NoMediaPresent, Other };
TransportState ReadTransportState(std::string_view text);

struct PositionInfo {
  int durationS = -1;  // TrackDuration; -1 when unknown
  int positionS = -1;  // RelTime
  std::string trackUri;  // program text
};

class RendererControl {
 public:
  RendererControl(RendererEndpoints endpoints, SoapOptions options);
  ~RendererControl();
  RendererControl(const RendererControl&) = delete;
  RendererControl& operator=(const RendererControl&) = delete;

  const RendererEndpoints& Endpoints() const { return endpoints_; }

  ActionResult GetTransportInfo(TransportState& state);
  ActionResult GetPositionInfo(PositionInfo& info);
  // The address the renderer holds now (CurrentURI, program text).
  ActionResult GetMediaInfo(std::string& currentUri);
  ActionResult Play();
  ActionResult Pause();
  ActionResult Stop();
  ActionResult Seek(int seconds);
  // `metadata` is DIDL-Lite text, escaped here.
  ActionResult SetNextUri(const std::string& address, const std::string& title);
  ActionResult GetVolume(int& volume);
  // ConnectionManager GetProtocolInfo: the renderer's Sink list (what it says it plays).
  ActionResult GetProtocolInfo(std::string& sink);
  ActionResult SetVolume(int volume);

  // Requests after this one give up at the time given (a poll must not wait as long as a cast).
  void SetTimeout(long milliseconds) { options_.timeoutMs = milliseconds; }

 private:
  ActionResult Transport(const std::string& action, KeyValueTable arguments);
  ActionResult Rendering(const std::string& action, KeyValueTable arguments);
  ActionResult Invoke(const std::string& controlUrl, const std::string& serviceType, const std::string& action,
                      const KeyValueTable& arguments);

  RendererEndpoints endpoints_;
  SoapOptions options_;
  std::unique_ptr<CurlSession> connection_;
};

}  // namespace mm
