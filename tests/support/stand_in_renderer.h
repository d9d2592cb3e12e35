#pragma once
// A renderer with a transport state machine of its own, for the cast session's tests: it takes
// an address, plays it in (scaled) real time with a position that advances, pauses, seeks,
// stops, reaches the end and goes on to a queued next address, and has a volume. Each of the
// ways real renderers let a controller down is one switch: it never plays, it loads for a long
// time, it refuses to tell its state or to seek, it has no RenderingControl or does not take a
// next address, another controller takes it over, it stops answering. Kodi's ways are switches
// too: PLAYING before the file is open, the old address and position a moment after a switch or
// a Seek, a missing file that plays for a moment.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_renderer.h"
#include "util/key_value_table.h"

namespace mm::test {

struct StandInBehaviour {
  int durationS = 600;           // how long every address plays
  double speed = 1.0;            // media seconds per real second, to reach an end sooner
  bool neverPlays = false;       // takes Play, stays STOPPED
  int transitioningMs = 0;       // TRANSITIONING this long after Play before it plays
  bool failsAfterLoading = false;  // after TRANSITIONING it gives up: STOPPED
  bool refusesTransportInfo = false;  // GetTransportInfo answers fault 401
  bool refusesSeek = false;           // Seek answers fault 710
  bool renderingControl = true;
  bool acceptsNext = true;            // SetNextAVTransportURI; else fault 401
  int volume = 30;
  // A TV of the strict kind: its sink list (ConnectionManager GetProtocolInfo) names transport
  // streams and MP4 but no HLS, and it refuses an HLS playlist with 714.
  bool strict = false;
  std::string sink;              // its own sink list; with `strict` and this empty, the strict one
  std::string refusedPrefix;     // SetAVTransportURI of an address starting so: fault `refusalCode`
  int refusalCode = 716;
  std::string neverPlaysPrefix;  // an address starting so is taken and never played
  std::string hangsOnPrefix;     // SetAVTransportURI of an address starting so is never answered
  // After a new address while it plays, GetPositionInfo goes on telling the old address's
  // position this long (gmediarender does until its pipeline has restarted).
  int stalePositionMs = 0;
  // After a new address while it plays, it says STOPPED this long, Play or not (a renderer
  // that restarts its pipeline).
  int stoppedAfterNewUriMs = 0;
  // Kodi's ways. It says PLAYING at once after Play (never TRANSITIONING) and opens the file this
  // long after: until then TrackDuration and RelTime are 0:00:00 and Seek answers HTTP 500 with
  // UPnP 501 "Action Failed".
  int opensAfterMs = 0;
  // An address starting so answers the renderer 404: it says PLAYING at 0:00 this long, never
  // opens it, then says STOPPED.
  std::string missingPrefix;
  int missingPlaysMs = 700;
  // After a new address while it plays, GetPositionInfo names the old TrackURI with its time
  // this long; GetMediaInfo names the new address at once.
  int staleTrackMs = 0;
  // After a Seek, GetPositionInfo goes on telling the old position this long.
  int staleAfterSeekMs = 0;
};

class StandInRenderer {
 public:
  explicit StandInRenderer(StandInBehaviour behaviour, std::string name = "Stand-in");
  // No request is answered any more once the machine's state starts to go.
  ~StandInRenderer() { fake_.Server().Stop(); }
  StandInRenderer(const StandInRenderer&) = delete;
  StandInRenderer& operator=(const StandInRenderer&) = delete;

  FakeRenderer& Fake() { return fake_; }
  std::string Location() const { return fake_.Location(); }
  // Its registry record, as discovery makes it.
  KeyValueTable Record(const std::string& uuid = "uuid:stand-in") const;

  // Another controller casts `address`: it plays that from now on.
  void TakeOver(const std::string& address);
  // Every request from now on is read and never answered.
  void StopAnswering();

  std::string State();
  std::string CurrentUri();
  std::string NextUri();
  int PositionS();
  int Volume();
  int SeekTarget();  // the last Seek's target in seconds; -1 before any
  std::vector<std::string> Uris();  // every address SetAVTransportURI was given, in order

 private:
  using Clock = std::chrono::steady_clock;
  std::optional<CannedResponse> Answer(const std::string& action, const RecordedRequest& request);
  void Advance();  // brings the machine up to now
  void StartPlaying(double fromS);
  void Open();                    // Play from a stop: PLAYING, the file open now or later
  bool IsOpen() const { return Clock::now() >= openAt_; }
  double PositionNow(double elapsedS) const;
  CannedResponse PositionAnswer(double elapsedS);
  std::optional<CannedResponse> Seek(const RecordedRequest& request, double elapsedS);

  StandInBehaviour behaviour_;
  FakeDescription description_;
  FakeRenderer fake_;
  std::mutex mutex_;
  std::string state_ = "NO_MEDIA_PRESENT";
  std::string uri_, nextUri_;
  double baseS_ = 0;               // position when playing started or stopped moving
  Clock::time_point since_;        // when the state last changed
  Clock::time_point staleUntil_;   // GetPositionInfo tells stalePositionS_ until then
  double stalePositionS_ = 0;
  Clock::time_point restartUntil_;  // GetTransportInfo says STOPPED until then
  Clock::time_point openAt_;        // the file is open from then on
  std::optional<Clock::time_point> failAt_;  // a missing address stops then
  Clock::time_point staleTrackUntil_;  // GetPositionInfo names staleUri_ until then
  std::string staleUri_;
  int volume_;
  int seekTarget_ = -1;
  bool silent_ = false;
  std::vector<std::string> uris_;
};

}  // namespace mm::test
