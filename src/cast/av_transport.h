#pragma once
// Playing an address on a renderer through its AVTransport service (UPnP AVTransport:1 to :3,
// SOAP 1.1 over HTTP POST): SetAVTransportURI with the address, then Play.
//
// Renderers differ in what they accept, so a cast adapts the way the common ones need: a
// renderer that refuses empty metadata (errors 402, 714, 716, or a bare HTTP 500) is asked once
// more with DIDL-Lite metadata describing the address; one that is busy or locked (701, 705)
// is sent Stop first and asked once more. Play follows only a SetAVTransportURI that was
// accepted; a renderer still loading the address it accepted answers Play with 701, so Play is
// sent again a few times before the cast counts as failed. The outcome says what the renderer
// answered.

#include <string>
#include <string_view>

#include "cast/device_registry.h"
#include "util/text.h"

namespace mm {

class AbortSignal;
class CurlSession;

// The service type the original renderers offer; later versions are backward compatible.
inline constexpr std::string_view kAvTransportServiceType = "urn:schemas-upnp-org:service:AVTransport:1";

// Eight lines joined by CR LF, no CR LF after the last.
inline constexpr std::string_view SoapEnvelopeTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
    "  <s:Body>\r\n"
    "    <u:[action] xmlns:u=\"[deviceType]\">\r\n"
    "      [xmldata]\r\n"
    "    </u:[action]>\r\n"
    "  </s:Body>\r\n"
    "</s:Envelope>";

inline constexpr std::string_view SoapHeaderTemplate =
    "SOAPAction: \"[type]#[fs]\"\r\n"
    "User-Agent: UPnP/1.0 DLNADOC/1.50 Platinum/1.0.5.13\r\n"
    "Content-Type: text/xml; charset=\"utf-8\"";

struct SoapOptions {
  const AbortSignal* abort = nullptr;
  long timeoutMs = 15000;  // a renderer that has not answered by then has not answered
  int playRetries = 5;     // Play sent again after a 701, at most this many times
  long playRetryDelayMs = 400;
  CurlSession* connection = nullptr;  // kept between the actions of one session; null: none
};

// What came back from one action.
struct SoapAnswer {
  bool answered = false;  // a whole HTTP answer arrived
  int status = 0;
  Bytes body;
};

// The SOAP body: the template with [deviceType], then [action], then [xmldata] replaced; the
// arguments (a JSON object, names in order) become "<name>value</name>\r\n" each, values as
// they are (callers escape them).
std::string SoapBody(std::string_view serviceType, std::string_view action, std::string_view argumentsJson);
// The three header lines of the request.
std::string SoapHeaders(std::string_view serviceType, std::string_view action);
// The address a control URL stands for: resolved against `baseUrl` (URLBase, or the
// description's own address) as a browser resolves a link, so "/path" replaces the base's
// path, "path" is relative to its folder and an absolute URL is kept. A base without a scheme
// (no address at all) is simply followed by the control URL, with a "/" between them.
std::string ControlRequestUrl(std::string_view baseUrl, std::string_view controlUrl);
// What a record's control URLs are resolved against: its "controlBase", else its "url".
std::string ControlBase(const KeyValueTable& record);

// POSTs one action to the renderer. The body (program text) is sent as UTF-8, as its XML
// declaration says.
SoapAnswer InvokeSoapAction(const std::string& baseUrl, const std::string& controlUrl,
                            const std::string& serviceType, const std::string& action,
                            const std::string& argumentsJson, const SoapOptions& options = {});

// A UPnP error in a SOAP fault answer (UPnP Device Architecture 1.1, section 3.2.2).
struct SoapFault {
  bool present = false;          // the answer is a SOAP fault
  std::string errorCode;         // program text; empty when the fault has no UPnPError
  std::string errorDescription;  // program text
  std::string faultString;       // program text: the fault's own words
};
SoapFault ReadSoapFault(std::string_view body);

// The MIME type a renderer is told for an address, chosen by the extension of its path.
std::string MimeTypeForAddress(std::string_view address);
// Minimal DIDL-Lite metadata for a video item at `address` called `title` (program text); its
// res element says `protocolInfo`, by default one made from the address's MIME type.
std::string DidlLiteMetadata(std::string_view title, std::string_view address, std::string_view protocolInfo = {});

// Whether a service type is AVTransport of any version ("...:AVTransport:" and digits).
bool IsAvTransportType(std::string_view serviceType);
// The position (from 1) of a renderer record's first AVTransport service; 0 when it has none.
int AvTransportEntry(const KeyValueTable& record);

struct CastOutcome {
  bool ok = false;
  std::string reason;  // program text, when not ok: "716 Resource not found", "HTTP 500", ...
  bool refusedAddress = false;  // SetAVTransportURI answered with a fault or an error status
  bool unanswered = false;      // SetAVTransportURI or Play got no answer at all (not our own abort)
};

// Casts `fileAddress` to registry record `index` (from 1); `title` names the item in metadata.
// With `chosenInGeneration` (the registry's generation when the user chose the device), a
// record that a Refresh has replaced since counts as gone, like one that no longer exists.
CastOutcome CastToDevice(const std::string& fileAddress, int index, const DeviceRegistry& registry,
                         const std::string& title, const SoapOptions& options = {},
                         const std::uint64_t* chosenInGeneration = nullptr);

// The same for a record already copied out of the registry. With `protocolInfo` (an address
// this computer serves, whose headers it knows) the metadata goes with the first request.
CastOutcome CastToRecord(const std::string& fileAddress, const KeyValueTable& record, const std::string& title,
                         const SoapOptions& options = {}, const std::string& protocolInfo = {});

// The message a cast ends with: the title followed by "投屏完成", or "投屏失败：" and the reason.
std::string CastMessage(const std::string& title, const CastOutcome& outcome);

}  // namespace mm
