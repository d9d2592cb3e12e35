/*
 * Sends UPnP SOAP actions to one renderer and turns its answers into values. ReadRendererEndpoints
 * picks the AVTransport service and the first RenderingControl and ConnectionManager services out
 * of a registry record. RendererControl then sends every action through Invoke, which calls
 * InvokeSoapAction against the endpoint base. Invoke folds the HTTP status, any SOAP fault and the
 * response's arguments into an ActionResult. The free functions parse play times into seconds and
 * transport state text into an enum. A RendererControl lends its CurlSession to every request only
 * when that session reports Ok.
 */
#include "cast/renderer_control.h"

#include <pugixml.hpp>

#include <cstdio>

#include "http/curl_transfer.h"
#include "util/encoding.h"
#include "util/html_escape.h"
#include "util/text.h"

namespace mm {

namespace {

constexpr std::string_view kRenderingControlPrefix = "urn:schemas-upnp-org:service:RenderingControl:";

// Strips a namespace prefix at the first colon: "s:Body" gives "Body", and "Body" stays as it is.
std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The InstanceID 0 argument that every AVTransport and RenderingControl action here starts from.
KeyValueTable InstanceZero() {
  KeyValueTable arguments;
  arguments.Set("InstanceID", Value(0LL));
  return arguments;
}


}  // namespace

// The version part must be digits: "...RenderingControl:1" matches, "...RenderingControl:1a" does
// not.
bool IsRenderingControlType(std::string_view serviceType) {
  if (!StartsWith(serviceType, kRenderingControlPrefix)) return false;
  return AllDigits(serviceType.substr(kRenderingControlPrefix.size()));
}

bool ReadRendererEndpoints(const KeyValueTable& record, RendererEndpoints& endpoints) {
  // A 1-based position in the record's service list, used in the "//service[n]" paths; 0 means the
  // renderer offers none.
  const int av = AvTransportEntry(record);
  if (av == 0) return false;
  // Reset only once AVTransport is known, so a false return leaves the caller's endpoints
  // untouched.
  endpoints = {};
  endpoints.udn = record.GetText("uuid");
  endpoints.name = record.GetText("name");
  endpoints.base = ControlBase(record);
  const std::string entry = "//service[" + std::to_string(av) + "]";
  endpoints.avTransportUrl = record.GetPathText(entry + ".controlURL");
  endpoints.avTransportType = record.GetPathText(entry + ".serviceType");
  const int services = record.ListCount("service");
  for (int i = 1; i <= services; ++i) {
    const std::string service = "//service[" + std::to_string(i) + "]";
    const std::string type = record.GetPathText(service + ".serviceType");
    // The empty checks make the first service of each kind win. Because of the else, a type feeds
    // only one of the two slots.
    if (IsRenderingControlType(type) && endpoints.renderingType.empty()) {
      endpoints.renderingType = type;
      endpoints.renderingUrl = record.GetPathText(service + ".controlURL");
    } else if (StartsWith(type, "urn:schemas-upnp-org:service:ConnectionManager:") && endpoints.connectionType.empty()) {
      endpoints.connectionType = type;
      endpoints.connectionUrl = record.GetPathText(service + ".controlURL");
    }
  }
  return true;
}

KeyValueTable ReadActionResponse(std::string_view body) {
  KeyValueTable values;
  if (body.empty()) return values;
  pugi::xml_document document;
  // No entity of a document type is ever expanded, whatever the renderer sends.
  if (!document.load_buffer(body.data(), body.size(), pugi::parse_default & ~pugi::parse_doctype)) return values;
  pugi::xml_node envelope = document.document_element();
  pugi::xml_node bodyNode;
  for (pugi::xml_node child : envelope.children()) {
    if (child.type() == pugi::node_element && LocalName(child.name()) == "Body") bodyNode = child;
  }
  // With no Body element, bodyNode is a null node with no children, so the table comes back empty.
  for (pugi::xml_node response : bodyNode.children()) {
    if (response.type() != pugi::node_element || !EndsWith(LocalName(response.name()), "Response")) continue;
    for (pugi::xml_node argument : response.children()) {
      if (argument.type() != pugi::node_element) continue;
      // Each argument's text is trimmed and converted from UTF-8 to program text; only element
      // children count.
      values.SetText(LocalName(argument.name()), Utf8ToAnsi(Trim(argument.text().get())));
    }
    // Only the first "...Response" element is read.
    break;
  }
  return values;
}

// For example, "1:02:03.500" drops the fraction and gives 3723, "+0:00:05" gives 5, and
// "NOT_IMPLEMENTED" has no colon and gives -1.
int ParsePlayTime(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::string_view t = trimmed;
  const std::size_t dot = t.find('.');
  if (dot != std::string_view::npos) {
    // A fraction of a second, or the F0/F1 form of one; either way below a second.
    std::string_view fraction = t.substr(dot + 1);
    if (fraction.find_first_not_of("0123456789/") != std::string_view::npos) return -1;
    t = t.substr(0, dot);
  }
  const std::size_t first = t.find(':');
  // A third colon would end up inside the seconds part and fail the digit check below.
  const std::size_t second = first == std::string_view::npos ? first : t.find(':', first + 1);
  if (second == std::string_view::npos) return -1;
  std::string_view hours = t.substr(0, first), minutes = t.substr(first + 1, second - first - 1),
                   seconds = t.substr(second + 1);
  if (StartsWith(hours, "+")) hours = hours.substr(1);
  // The length limits are checked before ToInteger, so each part stays within a known number of
  // digits.
  if (!AllDigits(hours) || hours.size() > 6 || !AllDigits(minutes) || minutes.size() > 2 || !AllDigits(seconds) ||
      seconds.size() > 2) {
    return -1;
  }
  // Checked before any multiplication: six digits of hours would not fit in an int's seconds.
  const int h = ToInteger(hours), m = ToInteger(minutes), s = ToInteger(seconds);
  if (h > kLongestPlayTimeHours || m > 59 || s > 59) return -1;
  return h * 3600 + m * 60 + s;
}

// For example, 7200 s into a 3600 s track gives -1. With an unknown duration, 90000 s gives -1
// because it is past 86400.
int PlausiblePosition(int positionS, int durationS) {
  const int longest = durationS > 0 ? durationS : kLongestPositionWithoutDurationS;
  return positionS > longest ? -1 : positionS;
}

std::string FormatPlayTime(int seconds) {
  if (seconds < 0) return "--:--:--";
  char text[32];
  // 3725 gives "01:02:05"; 360000 gives "100:00:00", because %02d only sets a minimum width.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

TransportState ReadTransportState(std::string_view text) {
  // Matching is case-insensitive after trimming. Empty text gives Unknown, and any other
  // unrecognised word gives Other.
  const std::string state = AsciiUpper(Trim(text));
  if (state == "STOPPED") return TransportState::Stopped;
  if (state == "PLAYING") return TransportState::Playing;
  if (state == "TRANSITIONING") return TransportState::Transitioning;
  if (state == "PAUSED_PLAYBACK") return TransportState::PausedPlayback;
  if (state == "NO_MEDIA_PRESENT") return TransportState::NoMediaPresent;
  return state.empty() ? TransportState::Unknown : TransportState::Other;
}

RendererControl::RendererControl(RendererEndpoints endpoints, SoapOptions options)
    : endpoints_(std::move(endpoints)), options_(options), connection_(std::make_unique<CurlSession>()) {
  // Without an Ok session, options_ stays as passed in.
  if (connection_->Ok()) options_.connection = connection_.get();
}

RendererControl::~RendererControl() = default;

ActionResult RendererControl::Invoke(const std::string& controlUrl, const std::string& serviceType,
                                     const std::string& action, const KeyValueTable& arguments) {
  ActionResult result;
  SoapAnswer answer =
      InvokeSoapAction(endpoints_.base, controlUrl, serviceType, action, arguments.ToJson(), options_);
  result.answered = answer.answered;
  result.status = answer.status;
  if (!answer.answered) return result;
  const SoapFault fault = ReadSoapFault(answer.body);
  // Success needs both a 2xx status and no fault. A fault still records its error code, and output
  // values are read only on success.
  result.ok = answer.status >= 200 && answer.status < 300 && !fault.present;
  if (fault.present) result.errorCode = ToInteger(fault.errorCode);
  if (result.ok) result.values = ReadActionResponse(answer.body);
  return result;
}

ActionResult RendererControl::Transport(const std::string& action, KeyValueTable arguments) {
  return Invoke(endpoints_.avTransportUrl, endpoints_.avTransportType, action, arguments);
}

ActionResult RendererControl::Rendering(const std::string& action, KeyValueTable arguments) {
  // With no RenderingControl nothing is sent, and the default result reports unanswered and not
  // ok.
  if (!endpoints_.HasRenderingControl()) return {};
  return Invoke(endpoints_.renderingUrl, endpoints_.renderingType, action, arguments);
}

ActionResult RendererControl::GetTransportInfo(TransportState& state) {
  ActionResult result = Transport("GetTransportInfo", InstanceZero());
  // Any failure reports Unknown rather than keeping a stale state.
  state = result.ok ? ReadTransportState(result.values.GetText("CurrentTransportState")) : TransportState::Unknown;
  return result;
}

ActionResult RendererControl::GetPositionInfo(PositionInfo& info) {
  ActionResult result = Transport("GetPositionInfo", InstanceZero());
  // Reset first, so a failed call leaves -1 times and an empty track address.
  info = {};
  if (result.ok) {
    info.durationS = ParsePlayTime(result.values.GetText("TrackDuration"));
    // A position no film can have is the renderer's error: taken as one, it would be shown,
    // and kept as where to go on from.
    info.positionS = PlausiblePosition(ParsePlayTime(result.values.GetText("RelTime")), info.durationS);
    info.trackUri = result.values.GetText("TrackURI");
  }
  return result;
}

ActionResult RendererControl::GetMediaInfo(std::string& currentUri) {
  ActionResult result = Transport("GetMediaInfo", InstanceZero());
  currentUri = result.ok ? result.values.GetText("CurrentURI") : std::string();
  return result;
}

ActionResult RendererControl::Play() {
  KeyValueTable arguments = InstanceZero();
  arguments.SetText("Speed", "1");
  return Transport("Play", arguments);
}

ActionResult RendererControl::Pause() { return Transport("Pause", InstanceZero()); }

ActionResult RendererControl::Stop() { return Transport("Stop", InstanceZero()); }

ActionResult RendererControl::Seek(int seconds) {
  KeyValueTable arguments = InstanceZero();
  arguments.SetText("Unit", "REL_TIME");
  // Negative targets are clamped to 0, since FormatPlayTime would render them as "--:--:--".
  arguments.SetText("Target", FormatPlayTime(seconds < 0 ? 0 : seconds));
  return Transport("Seek", arguments);
}

ActionResult RendererControl::SetNextUri(const std::string& address, const std::string& title) {
  KeyValueTable arguments = InstanceZero();
  arguments.SetText("NextURI", HtmlEscape(address));
  // The metadata is DIDL-Lite built from the title and the raw address; only the finished text is
  // escaped.
  arguments.SetText("NextURIMetaData", HtmlEscape(DidlLiteMetadata(title, address)));
  return Transport("SetNextAVTransportURI", arguments);
}

ActionResult RendererControl::GetProtocolInfo(std::string& sink) {
  // With no ConnectionManager nothing is sent, and `sink` keeps its old value.
  if (endpoints_.connectionType.empty()) return {};
  ActionResult result = Invoke(endpoints_.connectionUrl, endpoints_.connectionType, "GetProtocolInfo", {});
  // `sink` is written only when the action succeeded.
  if (result.ok) sink = result.values.GetText("Sink");
  return result;
}

ActionResult RendererControl::GetVolume(int& volume) {
  KeyValueTable arguments = InstanceZero();
  arguments.SetText("Channel", "Master");
  ActionResult result = Rendering("GetVolume", arguments);
  // Read even after a failure, when the table is empty. Text that is not all digits, such as "-5",
  // gives -1, and values above 100 are capped: "120" gives 100.
  const std::string current = result.values.GetText("CurrentVolume");
  volume = result.ok && AllDigits(current) ? ToInteger(current) : -1;
  if (volume > 100) volume = 100;
  return result;
}

ActionResult RendererControl::SetVolume(int volume) {
  KeyValueTable arguments = InstanceZero();
  arguments.SetText("Channel", "Master");
  // Clamped to 0..100 before sending: 150 is sent as "100" and -3 as "0".
  arguments.SetText("DesiredVolume", std::to_string(volume < 0 ? 0 : volume > 100 ? 100 : volume));
  return Rendering("SetVolume", arguments);
}

}  // namespace mm
