/*
 * Builds AVTransport SOAP actions, sends them to a renderer and judges its answers, so that an
 * address can be cast. CastToDevice copies a renderer record out of the registry and hands it to
 * CastToRecord, which finds the record's AVTransport service and keeps its control URL on the
 * description's host. It then sends SetAVTransportURI and Play through InvokeSoapAction, which
 * posts SoapBody with SoapHeaders. Judge turns each answer, with ReadSoapFault, into a Verdict
 * whose error codes choose the retries: metadata once, Stop once, and Play again while the
 * renderer is loading.
 */
#include "cast/av_transport.h"

#include <pugixml.hpp>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "cast/device_origin.h"
#include "http/abort_signal.h"
#include "http/inet_request.h"
#include "relay/dlna_profile.h"
#include "util/bounded_xml.h"
#include "util/encoding.h"
#include "util/html_escape.h"
#include "util/key_value_table.h"
#include "util/text.h"
#include "util/url.h"

namespace mm {

namespace {

constexpr std::string_view kAvTransportPrefix = "urn:schemas-upnp-org:service:AVTransport:";

// An element's name without its namespace prefix: renderers write "s:", "SOAP-ENV:" or none.
std::string_view LocalName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  // Everything after the first colon: "SOAP-ENV:Fault" gives "Fault", and a name without a colon
  // is returned whole.
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// find_node searches the whole subtree below `from`, not only its children, and gives the first
// matching element or an empty node.
pugi::xml_node FindByLocalName(const pugi::xml_node& from, std::string_view name) {
  return from.find_node([name](const pugi::xml_node& node) {
    return node.type() == pugi::node_element && LocalName(node) == name;
  });
}

// Only direct children, and only the first match; its text is trimmed and converted from UTF-8 to
// program text, empty when no child matches.
std::string ChildText(const pugi::xml_node& parent, std::string_view name) {
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() == pugi::node_element && LocalName(child) == name) {
      return Utf8ToAnsi(Trim(child.text().get()));
    }
  }
  return {};
}

// How one action went, as far as the cast is concerned.
struct Verdict {
  bool ok = false;
  // Only Judge clears it, when no status came back; it tells a renderer that refused from one that
  // stayed silent.
  bool answered = true;
  int errorCode = 0;        // the UPnP error code of a fault, 0 without one
  bool bareServerError = false;  // HTTP 500 without a fault body
  std::string reason;
};

// Cases in order: no answer; a 2xx without a fault is success; a fault with a UPnP error code; a
// fault with only a faultstring; else the HTTP status. A 2xx carrying a fault is therefore a
// failure.
Verdict Judge(const SoapAnswer& answer) {
  Verdict verdict;
  if (!answer.answered) {
    verdict.answered = false;
    verdict.reason = Gbk("设备无响应");
    return verdict;
  }
  SoapFault fault = ReadSoapFault(answer.body);
  const bool success = answer.status >= 200 && answer.status < 300;
  if (success && !fault.present) {
    verdict.ok = true;
    return verdict;
  }
  if (fault.present && !fault.errorCode.empty()) {
    verdict.errorCode = ToInteger(fault.errorCode);
    verdict.reason = fault.errorCode;
    // errorCode "714" with description "X" gives the reason "714 X"; without a description the
    // reason is the code alone.
    if (!fault.errorDescription.empty()) verdict.reason += " " + fault.errorDescription;
    return verdict;
  }
  // A fault is a failure whatever the status it came with; one without a UPnP error still says
  // something in its faultstring.
  if (fault.present && !fault.faultString.empty()) {
    verdict.reason = fault.faultString;
    return verdict;
  }
  // A fault with neither code nor faultstring also ends here, with bareServerError false, so a 200
  // carrying an empty fault reads as "HTTP 200".
  verdict.bareServerError = answer.status == 500 && !fault.present;
  verdict.reason = "HTTP " + std::to_string(answer.status);
  return verdict;
}

// CastToRecord answers these, once, by sending the DIDL-Lite metadata it had left empty.
bool RefusesEmptyMetadata(const Verdict& v) {
  return v.errorCode == 402 || v.errorCode == 714 || v.errorCode == 716 || v.bareServerError;
}

// 701 and 705 lead to a single Stop before SetAVTransportURI is sent again; 701 also drives the
// Play retries.
bool IsBusy(const Verdict& v) { return v.errorCode == 701 || v.errorCode == 705; }

// One AVTransport service of a renderer record.
struct Target {
  std::string baseUrl, controlUrl, serviceType;
  // Borrowed from the caller; it must outlive the Target.
  const SoapOptions* options;

  Verdict Invoke(const std::string& action, const KeyValueTable& arguments) const {
    // The arguments travel as JSON text, which SoapBody reads back into a table.
    return Judge(InvokeSoapAction(baseUrl, controlUrl, serviceType, action, arguments.ToJson(), *options));
  }
};

KeyValueTable InstanceArguments() {
  KeyValueTable arguments;
  // Every action here is sent with InstanceID 0.
  arguments.Set("InstanceID", Value(0LL));
  return arguments;
}

KeyValueTable SetUriArguments(const std::string& currentUri, const std::string& metadata) {
  KeyValueTable arguments = InstanceArguments();
  arguments.SetText("CurrentURI", currentUri);
  arguments.SetText("CurrentURIMetaData", metadata);
  return arguments;
}

KeyValueTable PlayArguments() {
  KeyValueTable arguments = InstanceArguments();
  arguments.SetText("Speed", "1");
  return arguments;
}

// Without an abort signal the action is never taken as aborted.
bool Aborted(const SoapOptions& options) { return options.abort && options.abort->IsAborted(); }

// Waits `ms`, or less when the abort signal comes; false when it came.
bool PauseUnlessAborted(const SoapOptions& options, long ms) { return WaitUnlessAborted(options.abort, ms); }

}  // namespace

// Each argument becomes one element line, in the order Keys() gives. Values go in as stored, with
// no escaping here, so CastToRecord HTML-escapes the URI and the metadata before they arrive.
std::string SoapBody(std::string_view serviceType, std::string_view action, std::string_view argumentsJson) {
  KeyValueTable arguments;
  arguments.FromJson(argumentsJson);
  std::string xmlData;
  for (const std::string& key : arguments.Keys()) {
    xmlData += "<" + key + ">" + arguments.GetText(key) + "</" + key + ">\r\n";
  }
  std::string body = ReplaceAll(SoapEnvelopeTemplate, "[deviceType]", serviceType);
  body = ReplaceAll(body, "[action]", action);
  return ReplaceAll(body, "[xmldata]", xmlData);
}

std::string SoapHeaders(std::string_view serviceType, std::string_view action) {
  return ReplaceAll(ReplaceAll(SoapHeaderTemplate, "[type]", serviceType), "[fs]", action);
}

std::string ControlRequestUrl(std::string_view baseUrl, std::string_view controlUrl) {
  const std::size_t colon = baseUrl.find(':');
  // Absolute when a colon comes before any slash and is not the first character; with no slash at
  // all, find gives npos, so "host:49152" also counts as absolute.
  const bool absolute = colon != std::string_view::npos && colon > 0 && baseUrl.find('/') > colon;
  if (absolute) return ResolveUrl(baseUrl, controlUrl);
  std::string url(baseUrl);
  // Otherwise one slash joins the two: base "dev" with "ctl" or with "/ctl" gives "dev/ctl".
  if (!StartsWith(controlUrl, "/")) url += "/";
  return url + std::string(controlUrl);
}

std::string ControlBase(const KeyValueTable& record) {
  // A nonempty controlBase wins over the description's url.
  std::string base = record.GetText("controlBase");
  return base.empty() ? record.GetText("url") : base;
}

SoapAnswer InvokeSoapAction(const std::string& baseUrl, const std::string& controlUrl,
                            const std::string& serviceType, const std::string& action,
                            const std::string& argumentsJson, const SoapOptions& options) {
  SoapAnswer answer;
  // No redirect is followed: it would carry the request, the user's address in it, elsewhere.
  answer.body = InetRequest({.url = ControlRequestUrl(baseUrl, controlUrl),
                             .method = Method::Post,
                             .headers = SoapHeaders(serviceType, action),
                             .noRedirect = true,
                             .bodyBytes = AnsiToUtf8(SoapBody(serviceType, action, argumentsJson)),
                             .status = &answer.status,
                             .totalTimeoutMs = options.timeoutMs,
                             .abort = options.abort,
                             .maxAnswerBytes = std::size_t{1} << 20,
                             .connection = options.connection});
  // A status of 0 is taken as no answer, which Judge reports as a device that did not respond.
  answer.answered = answer.status != 0;
  return answer;
}

SoapFault ReadSoapFault(std::string_view body) {
  SoapFault fault;
  // An empty body, a document that does not load, or one without a Fault element gives a fault
  // with present false.
  if (body.empty()) return fault;
  pugi::xml_document document;
  // No entity of a document type is ever expanded, whatever the renderer sends; an answer nested
  // past the bound is no SOAP answer.
  if (!LoadBoundedXml(document, body, pugi::parse_default & ~pugi::parse_doctype, pugi::encoding_auto)) return fault;
  // Fault is searched anywhere below the document, so the Envelope and Body around it, and their
  // prefixes, do not matter.
  pugi::xml_node faultNode = FindByLocalName(document, "Fault");
  if (!faultNode) return fault;
  fault.present = true;
  fault.faultString = ChildText(faultNode, "faultstring");
  // UPnPError may sit at any depth inside the Fault, while faultstring must be its direct child.
  if (pugi::xml_node error = FindByLocalName(faultNode, "UPnPError")) {
    fault.errorCode = ChildText(error, "errorCode");
    fault.errorDescription = ChildText(error, "errorDescription");
  }
  return fault;
}

std::string MimeTypeForAddress(std::string_view address) {
  // Only the path's extension decides; an address with none, or an unlisted one, gets video/mp4.
  const std::string extension = UrlPathExtension(address);
  if (extension == ".m3u8") return "application/vnd.apple.mpegurl";
  if (extension == ".flv") return "video/x-flv";
  if (extension == ".ts") return "video/mp2t";
  if (extension == ".mkv") return "video/x-matroska";
  return "video/mp4";  // .mp4, and the guess most renderers take for anything else
}

std::string DidlLiteMetadata(std::string_view title, std::string_view address, std::string_view protocolInfo) {
  // A site's address is offered as a file the renderer may seek by bytes.
  const std::string info = protocolInfo.empty()
                               ? relay::ProtocolInfo(MimeTypeForAddress(address), relay::ContentFeatures(false, true))
                               : std::string(protocolInfo);
  // Title, info and address are escaped here; CastToRecord escapes the whole result once more,
  // because it travels as an element's text inside the SOAP body.
  return "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
         "<item id=\"0\" parentID=\"-1\" restricted=\"1\">"
         "<dc:title>" + HtmlEscape(title) + "</dc:title>"
         "<upnp:class>object.item.videoItem</upnp:class>"
         "<res protocolInfo=\"" + HtmlEscape(info) + "\">" +
         HtmlEscape(address) + "</res></item></DIDL-Lite>";
}

bool IsAvTransportType(std::string_view serviceType) {
  if (!StartsWith(serviceType, kAvTransportPrefix)) return false;
  std::string_view version = serviceType.substr(kAvTransportPrefix.size());
  // Only digits after the prefix: ":1" and ":2" pass, while ":1.0" or an empty version do not.
  return !version.empty() && version.find_first_not_of("0123456789") == std::string_view::npos;
}

// Gives the 1-based position of the first AVTransport service, or 0 when there is none;
// CastToRecord uses it in its "//service[i]" paths.
int AvTransportEntry(const KeyValueTable& record) {
  const int services = record.ListCount("service");
  for (int i = 1; i <= services; ++i) {
    if (IsAvTransportType(record.GetPathText("//service[" + std::to_string(i) + "].serviceType"))) return i;
  }
  return 0;
}

CastOutcome CastToDevice(const std::string& fileAddress, int index, const DeviceRegistry& registry,
                         const std::string& title, const SoapOptions& options,
                         const std::uint64_t* chosenInGeneration) {
  KeyValueTable record;
  std::uint64_t generation = 0;
  const bool present = registry.CopyRecord(index, record, &generation);
  // With a generation given, a record whose generation changed since the user chose it counts as
  // gone, so an index from an older list is not used.
  if (!present || (chosenInGeneration && *chosenInGeneration != generation)) return {false, Gbk("设备已不在列表中")};
  return CastToRecord(fileAddress, record, title, options);
}

CastOutcome CastToRecord(const std::string& fileAddress, const KeyValueTable& record, const std::string& title,
                         const SoapOptions& options, const std::string& protocolInfo) {
  const int i = AvTransportEntry(record);
  if (i == 0) return {false, Gbk("设备不支持播放控制")};
  const std::string entry = "//service[" + std::to_string(i) + "]";
  const Target target{ControlBase(record), record.GetPathText(entry + ".controlURL"),
                      record.GetPathText(entry + ".serviceType"), &options};
  // Only to the host the device's description came from (discovery keeps no other service).
  if (!OnLocationHost(ControlRequestUrl(target.baseUrl, target.controlUrl), record.GetText("location"))) {
    return {false, Gbk("设备不支持播放控制")};
  }

  const std::string currentUri = HtmlEscape(fileAddress);
  // triedMetadata starts true when the caller gave protocolInfo, because the first attempt already
  // carries metadata then.
  bool triedMetadata = !protocolInfo.empty(), triedStop = false;
  std::string metadata = triedMetadata ? HtmlEscape(DidlLiteMetadata(title, fileAddress, protocolInfo)) : "";
  Verdict set = target.Invoke("SetAVTransportURI", SetUriArguments(currentUri, metadata));
  // At most two more attempts: one with metadata after a refusal of empty metadata, one after Stop
  // when busy. Any other failure, or an abort, leaves the loop with the last verdict. Example:
  // 714, then 701, means metadata, then Stop, then a third SetAVTransportURI.
  while (!set.ok && !Aborted(options)) {
    if (!triedMetadata && RefusesEmptyMetadata(set)) {
      triedMetadata = true;
      metadata = HtmlEscape(DidlLiteMetadata(title, fileAddress));
    } else if (!triedStop && IsBusy(set)) {
      triedStop = true;
      target.Invoke("Stop", InstanceArguments());
    } else {
      break;
    }
    set = target.Invoke("SetAVTransportURI", SetUriArguments(currentUri, metadata));
  }
  const auto refusal = [&](const Verdict& v) {
    // An answer that is not a success refuses the address; silence or our own abort does not.
    return CastOutcome{false, v.reason, v.answered && !Aborted(options), !v.answered && !Aborted(options)};
  };
  if (!set.ok) return refusal(set);
  // A renderer still loading the address answers Play with 701 for a moment.
  const auto playWhenLoaded = [&] {
    Verdict play = target.Invoke("Play", PlayArguments());
    // Up to playRetries more Play calls, each after playRetryDelayMs, but only while the answer
    // stays 701; an abort during the pause ends them.
    for (int retry = 0; !play.ok && play.errorCode == 701 && retry < options.playRetries; ++retry) {
      if (!PauseUnlessAborted(options, options.playRetryDelayMs)) break;
      play = target.Invoke("Play", PlayArguments());
    }
    return play;
  };
  Verdict play = playWhenLoaded();
  // Only once, and only if no Stop was sent while setting the address.
  if (!play.ok && play.errorCode == 701 && !triedStop && !Aborted(options)) {
    // Not loading but stuck: some renderers (Rygel among them) refuse every Play after a
    // playback that failed until they are stopped. Stop keeps nothing we need, so the address
    // is given again before Play.
    target.Invoke("Stop", InstanceArguments());
    set = target.Invoke("SetAVTransportURI", SetUriArguments(currentUri, metadata));
    if (!set.ok) return refusal(set);
    play = playWhenLoaded();
  }
  // A failed Play never counts as a refusal of the address; it is reported as silence only when
  // unanswered.
  if (!play.ok) return {false, play.reason, false, !play.answered && !Aborted(options)};
  return {true, {}};
}

std::string CastMessage(const std::string& title, const CastOutcome& outcome) {
  // Success appends its message to the title; a failure puts the reason after its prefix.
  if (outcome.ok) return title + Gbk("投屏完成");
  return Gbk("投屏失败：") + outcome.reason;
}

}  // namespace mm
