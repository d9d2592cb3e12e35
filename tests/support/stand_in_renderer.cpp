/*
 * Simulates a renderer's transport state on top of a FakeRenderer, whose every SOAP action comes
 * to Answer. Answer holds mutex_, first calls Advance to apply any timed transition that is due
 * (loading done, missing file failed, end of track, next address), then dispatches on the action
 * name. A position is baseS_ plus the real time since since_, scaled by speed, and it counts only
 * once the file is open (openAt_). Several time windows make answers lag behind the real state.
 * The test-side accessors take the same lock, and most of them also Advance, so a test sees what
 * the controller would.
 */
#include "support/stand_in_renderer.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstring>

namespace mm::test {

namespace {

const char* const kAvTransportType = "urn:schemas-upnp-org:service:AVTransport:1";
const char* const kRenderingType = "urn:schemas-upnp-org:service:RenderingControl:1";
const char* const kConnectionType = "urn:schemas-upnp-org:service:ConnectionManager:1";
const char* const kStrictSink =
    "http-get:*:video/mpeg:*,http-get:*:video/mp2t:*,http-get:*:video/mp4:*,http-get:*:audio/mpeg:*";

bool IsPlaylist(const std::string& address) {
  const std::string path = address.substr(0, address.find_first_of("?#"));
  return path.size() >= 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0;
}

// "s:Body" gives "Body"; a name without a colon is returned whole.
std::string LocalName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

// The text of argument `name` of the action in a SOAP request body.
std::string Argument(const std::string& body, const std::string& name) {
  // Finds the envelope child whose local name is Body, then takes the action element as its first
  // child and searches that element's children. A parse failure or a missing argument gives "",
  // the same as an empty argument.
  pugi::xml_document document;
  if (!document.load_buffer(body.data(), body.size())) return {};
  for (pugi::xml_node part : document.document_element().children()) {
    if (LocalName(part.name()) != "Body") continue;
    for (pugi::xml_node argument : part.first_child().children()) {
      if (LocalName(argument.name()) == name) return argument.text().get();
    }
  }
  return {};
}

// Only &, < and > are escaped, which is enough for element text because no value goes into an
// attribute.
std::string Escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  return escaped;
}

std::string PlayTime(double seconds) {
  // Truncated to whole seconds, and hours do not wrap: 3725.9 gives "1:02:05".
  const int s = static_cast<int>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// "0:01:05" to seconds; -1 when it is not that.
int ParseTarget(const std::string& text) {
  int h = 0, m = 0, s = 0;
  // Fewer than three numbers fail, so "1:05" gives -1; anything after the seconds is ignored, so
  // "0:01:05.500" gives 65.
  if (std::sscanf(text.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

// `values` goes in unescaped, so callers escape any text they put in it.
CannedResponse Ok(const std::string& action, const char* type, const std::string& values = "") {
  return CannedResponse{.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""}},
                        .body = "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" + action +
                                "Response xmlns:u=\"" + type + "\">" + values + "</u:" + action +
                                "Response></s:Body></s:Envelope>"};
}

CannedResponse Fault(int code, const std::string& description) {
  return CannedResponse{.status = 500, .reason = "Internal Server Error", .body = SoapFaultBody(code, description)};
}

// AVTransport is always offered. ConnectionManager is offered only when there is a sink list to
// report, either a strict renderer's or the renderer's own.
FakeDescription DescriptionOf(const StandInBehaviour& behaviour, std::string name) {
  FakeDescription description{.friendlyName = std::move(name),
                              .services = {{kAvTransportType, "/AVTransport/control"}}};
  if (behaviour.renderingControl) {
    description.services.push_back({kRenderingType, "/RenderingControl/control",
                                    "urn:upnp-org:serviceId:RenderingControl"});
  }
  if (behaviour.strict || !behaviour.sink.empty()) {
    description.services.push_back({kConnectionType, "/ConnectionManager/control",
                                    "urn:upnp-org:serviceId:ConnectionManager"});
  }
  return description;
}

}  // namespace

// description_ is declared before fake_, so it is built before fake_ reads it.
StandInRenderer::StandInRenderer(StandInBehaviour behaviour, std::string name)
    : behaviour_(behaviour),
      description_(DescriptionOf(behaviour, std::move(name))),
      fake_(description_),
      volume_(behaviour.volume) {
  since_ = Clock::now();
  // The callback uses this object; the destructor stops the server first, so no request reaches a
  // half-destroyed renderer.
  fake_.SetBehaviour([this](const std::string& action, const RecordedRequest& request) {
    return Answer(action, request);
  });
}

void StandInRenderer::StartPlaying(double fromS) {
  // The file counts as open at once; Open pushes openAt_ later for a renderer that opens slowly.
  baseS_ = fromS;
  since_ = openAt_ = Clock::now();
  state_ = "PLAYING";
}

void StandInRenderer::Open() {
  // Three cases follow. A missing address says PLAYING at 0:00 but never opens, and failAt_ makes
  // Advance stop it later. With transitioningMs, the renderer waits in TRANSITIONING. Otherwise it
  // plays, with the file open after opensAfterMs.
  const bool missing = !behaviour_.missingPrefix.empty() && uri_.rfind(behaviour_.missingPrefix, 0) == 0;
  if (missing) {
    StartPlaying(0);
    openAt_ = Clock::time_point::max();
    failAt_ = Clock::now() + std::chrono::milliseconds(behaviour_.missingPlaysMs);
  } else if (behaviour_.transitioningMs > 0) {
    state_ = "TRANSITIONING";
    since_ = Clock::now();
  } else {
    StartPlaying(0);
    // The position counts from the moment the file is open.
    openAt_ = since_ = Clock::now() + std::chrono::milliseconds(behaviour_.opensAfterMs);
  }
}

double StandInRenderer::PositionNow(double elapsedS) const {
  // For example, baseS_ 10, elapsedS 5 and speed 2 give 20; before the file opens, the position
  // holds at baseS_.
  if (state_ == "PLAYING") return IsOpen() ? baseS_ + elapsedS * behaviour_.speed : baseS_;
  return state_ == "PAUSED_PLAYBACK" ? baseS_ : 0;
}

void StandInRenderer::Advance() {
  // Checked first, so a missing address stops even if its time has run past the end of the track.
  if (failAt_ && Clock::now() >= *failAt_) {
    failAt_.reset();
    state_ = "STOPPED";
    baseS_ = 0;
    since_ = Clock::now();
    return;
  }
  const double elapsedS = std::chrono::duration<double>(Clock::now() - since_).count();
  // Each call makes at most one transition, so a track that loaded late reaches its end only on a
  // later call.
  if (state_ == "TRANSITIONING" && elapsedS * 1000 >= behaviour_.transitioningMs) {
    if (behaviour_.failsAfterLoading) {
      state_ = "STOPPED";
      since_ = Clock::now();
    } else {
      StartPlaying(0);
    }
    return;
  }
  if (state_ != "PLAYING") return;
  // durationS 600 at speed 60 ends after 10 real seconds; a negative elapsed time before the file
  // opens never reaches the end.
  if (baseS_ + elapsedS * behaviour_.speed < behaviour_.durationS) return;
  if (!nextUri_.empty()) {
    uri_ = nextUri_;
    nextUri_.clear();
    StartPlaying(0);
  } else {
    state_ = "STOPPED";
    baseS_ = 0;
    since_ = Clock::now();
  }
}

std::optional<CannedResponse> StandInRenderer::Answer(const std::string& action, const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // The request has been read and recorded by the fake, but no answer is sent.
  if (silent_) return CannedResponse{.silent = true};
  // Advance comes before elapsedS is measured, so elapsedS counts from the since_ that any
  // transition has just set.
  Advance();
  const double elapsedS = std::chrono::duration<double>(Clock::now() - since_).count();
  if (action == "GetProtocolInfo") {
    const std::string sink = behaviour_.sink.empty() && behaviour_.strict ? kStrictSink : behaviour_.sink;
    return Ok(action, kConnectionType, "<Source></Source><Sink>" + Escape(sink) + "</Sink>");
  }
  if (action == "SetAVTransportURI") {
    const std::string given = Argument(request.body, "CurrentURI");
    // Every address is recorded, even one that is then refused or left unanswered.
    uris_.push_back(given);
    if (!behaviour_.hangsOnPrefix.empty() && given.rfind(behaviour_.hangsOnPrefix, 0) == 0) {
      return CannedResponse{.silent = true};
    }
    if (behaviour_.strict && IsPlaylist(given)) return Fault(714, "Illegal MIME-type");
    if (!behaviour_.refusedPrefix.empty() && given.rfind(behaviour_.refusedPrefix, 0) == 0) {
      return Fault(behaviour_.refusalCode, "Resource not found");
    }
    if (behaviour_.stoppedAfterNewUriMs > 0 && state_ == "PLAYING") {
      restartUntil_ = Clock::now() + std::chrono::milliseconds(behaviour_.stoppedAfterNewUriMs);
    }
    if (behaviour_.stalePositionMs > 0 && state_ == "PLAYING") {
      // The old position is taken before the state is reset below, because afterwards PositionNow
      // would give 0.
      stalePositionS_ = PositionNow(elapsedS);
      staleUntil_ = Clock::now() + std::chrono::milliseconds(behaviour_.stalePositionMs);
    }
    if (behaviour_.staleTrackMs > 0 && state_ == "PLAYING") {
      stalePositionS_ = PositionNow(elapsedS);
      staleUri_ = uri_;
      staleUntil_ = staleTrackUntil_ = Clock::now() + std::chrono::milliseconds(behaviour_.staleTrackMs);
    }
    failAt_.reset();
    uri_ = given;
    nextUri_.clear();
    // A new address stops whatever was playing, and it waits at 0 for Play.
    state_ = "STOPPED";
    baseS_ = 0;
    since_ = Clock::now();
    return Ok(action, kAvTransportType);
  }
  if (action == "Play") {
    if (uri_.empty()) return Fault(701, "Transition not available");
    if (behaviour_.neverPlays) return Ok(action, kAvTransportType);
    if (!behaviour_.neverPlaysPrefix.empty() && uri_.rfind(behaviour_.neverPlaysPrefix, 0) == 0) {
      return Ok(action, kAvTransportType);
    }
    // A paused renderer resumes where it stopped, and Play while PLAYING changes nothing; STOPPED,
    // NO_MEDIA_PRESENT and TRANSITIONING go through Open afresh.
    if (state_ == "PAUSED_PLAYBACK") {
      StartPlaying(baseS_);
    } else if (state_ != "PLAYING") {
      Open();
    }
    return Ok(action, kAvTransportType);
  }
  if (action == "Pause") {
    if (state_ != "PLAYING") return Fault(701, "Transition not available");
    // Freezes the position: 0 if the file has not opened yet.
    baseS_ = PositionNow(elapsedS);
    state_ = "PAUSED_PLAYBACK";
    since_ = Clock::now();
    return Ok(action, kAvTransportType);
  }
  if (action == "Stop") {
    failAt_.reset();
    state_ = "STOPPED";
    baseS_ = 0;
    since_ = Clock::now();
    return Ok(action, kAvTransportType);
  }
  if (action == "Seek") return Seek(request, elapsedS);
  if (action == "SetNextAVTransportURI") {
    if (!behaviour_.acceptsNext) return Fault(401, "Invalid Action");
    nextUri_ = Argument(request.body, "NextURI");
    return Ok(action, kAvTransportType);
  }
  if (action == "GetTransportInfo") {
    if (behaviour_.refusesTransportInfo) return Fault(401, "Invalid Action");
    // Only the answer says STOPPED; state_ goes on, so the renderer is found PLAYING once the
    // window ends.
    const std::string state = Clock::now() < restartUntil_ ? "STOPPED" : state_;
    return Ok(action, kAvTransportType,
              "<CurrentTransportState>" + state +
                  "</CurrentTransportState><CurrentTransportStatus>OK</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>");
  }
  if (action == "GetPositionInfo") return PositionAnswer(elapsedS);
  if (action == "GetMediaInfo") {
    // Names the new address at once, unlike GetPositionInfo during a staleTrackMs window.
    return Ok(action, kAvTransportType,
              "<NrTracks>1</NrTracks><MediaDuration>0:00:00</MediaDuration><CurrentURI>" + Escape(uri_) +
                  "</CurrentURI><CurrentURIMetaData></CurrentURIMetaData><NextURI>" + Escape(nextUri_) +
                  "</NextURI><NextURIMetaData></NextURIMetaData><PlayMedium>NETWORK</PlayMedium>"
                  "<RecordMedium>NOT_IMPLEMENTED</RecordMedium><WriteStatus>NOT_IMPLEMENTED</WriteStatus>");
  }
  if (action == "GetVolume") return Ok(action, kRenderingType, "<CurrentVolume>" + std::to_string(volume_) + "</CurrentVolume>");
  if (action == "SetVolume") {
    // The "0" prefix makes an empty argument parse as 0, while "25" becomes "025", which is 25.
    volume_ = std::stoi("0" + Argument(request.body, "DesiredVolume"));
    return Ok(action, kRenderingType);
  }
  return Fault(401, "Invalid Action");
}

std::optional<CannedResponse> StandInRenderer::Seek(const RecordedRequest& request, double elapsedS) {
  if (behaviour_.refusesSeek) return Fault(710, "Seek mode not supported");
  // A renderer that says PLAYING before its file is open cannot seek yet.
  if (state_ == "PLAYING" && !IsOpen()) return Fault(501, "Action Failed");
  const int target = ParseTarget(Argument(request.body, "Target"));
  // The target must be REL_TIME within 0 to durationS inclusive: with durationS 600, "0:10:00" is
  // accepted and "0:10:01" (601) is refused.
  if (Argument(request.body, "Unit") != "REL_TIME" || target < 0 || target > behaviour_.durationS) {
    return Fault(711, "Illegal seek target");
  }
  if (behaviour_.staleAfterSeekMs > 0) {
    stalePositionS_ = PositionNow(elapsedS);
    staleUntil_ = Clock::now() + std::chrono::milliseconds(behaviour_.staleAfterSeekMs);
  }
  seekTarget_ = target;
  // Counting restarts from the target in either PLAYING or PAUSED_PLAYBACK.
  baseS_ = target;
  since_ = Clock::now();
  return Ok("Seek", kAvTransportType);
}

CannedResponse StandInRenderer::PositionAnswer(double elapsedS) {
  // The two windows are independent. A stale position alone keeps the new address, while a stale
  // track also reports the old address with its duration, loaded or not.
  const bool stale = Clock::now() < staleUntil_;
  const bool staleTrack = Clock::now() < staleTrackUntil_;
  const double position = stale ? stalePositionS_ : PositionNow(elapsedS);
  const bool loaded = staleTrack || ((state_ == "PLAYING" || state_ == "PAUSED_PLAYBACK") && IsOpen());
  return Ok("GetPositionInfo", kAvTransportType,
            "<Track>1</Track><TrackDuration>" + (loaded ? PlayTime(behaviour_.durationS) : std::string("0:00:00")) +
                "</TrackDuration><TrackMetaData></TrackMetaData><TrackURI>" + Escape(staleTrack ? staleUri_ : uri_) +
                "</TrackURI><RelTime>" + PlayTime(position) + "</RelTime><AbsTime>NOT_IMPLEMENTED</AbsTime>"
                "<RelCount>2147483647</RelCount><AbsCount>2147483647</AbsCount>");
}

KeyValueTable StandInRenderer::Record(const std::string& uuid) const {
  ValueList services;
  // One entry per service of the description, with the same URLs the fake serves.
  for (const FakeService& s : description_.services) {
    services.Append(KeyValueTable::FromArguments(
        {"serviceId", s.serviceId, "SCPDURL", s.scpdUrl, "serviceType", s.serviceType, "controlURL", s.controlUrl}));
  }
  KeyValueTable record = KeyValueTable::FromArguments(
      {"uuid", uuid, "name", description_.friendlyName, "url", fake_.BaseUrl(), "location", Location(), "controlBase", Location()});
  record.Set("service", services);
  return record;
}

void StandInRenderer::TakeOver(const std::string& address) {
  std::lock_guard lock(mutex_);
  // Does not go through SetAVTransportURI, so Uris() does not record this address; it plays from
  // 0, open at once.
  uri_ = address;
  nextUri_.clear();
  StartPlaying(0);
}

void StandInRenderer::StopAnswering() {
  std::lock_guard lock(mutex_);
  silent_ = true;
}

std::string StandInRenderer::State() {
  std::lock_guard lock(mutex_);
  Advance();
  return state_;
}

std::string StandInRenderer::CurrentUri() {
  std::lock_guard lock(mutex_);
  Advance();
  return uri_;
}

std::string StandInRenderer::NextUri() {
  std::lock_guard lock(mutex_);
  // No Advance here, so a next address whose turn has come stays shown until another call brings
  // the machine up to date.
  return nextUri_;
}

int StandInRenderer::PositionS() {
  std::lock_guard lock(mutex_);
  Advance();
  // A paused renderer gives its frozen position, and a stopped one gives 0, because every path to
  // STOPPED resets baseS_.
  if (state_ != "PLAYING") return static_cast<int>(baseS_);
  return static_cast<int>(PositionNow(std::chrono::duration<double>(Clock::now() - since_).count()));
}

int StandInRenderer::Volume() {
  std::lock_guard lock(mutex_);
  return volume_;
}

std::vector<std::string> StandInRenderer::Uris() {
  std::lock_guard lock(mutex_);
  return uris_;
}

int StandInRenderer::SeekTarget() {
  std::lock_guard lock(mutex_);
  return seekTarget_;
}

}  // namespace mm::test
