/*
 * Builds the fake renderer's XML texts and answers its SOAP traffic on a RecordingServer. The
 * constructor serves the description and routes each service's control path to AnswerSoap.
 * AnswerSoap records every request and rejects one whose action element does not match the
 * SOAPAction header. Otherwise it answers from the per-action script queue, else from the
 * behaviour callback, else with an empty success body. Script, SetBehaviour, Actions and
 * SoapRequests share mutex_ with AnswerSoap, which runs on the server's threads.
 */
#include "support/fake_renderer.h"

#include <pugixml.hpp>

#include "util/url.h"

namespace mm::test {

namespace {

// "SetAVTransportURI" of a SOAPAction line "\"urn:...:AVTransport:1#SetAVTransportURI\"".
std::string ActionOf(const RecordedRequest& request) {
  // Example: "\"urn:schemas-upnp-org:service:AVTransport:1#Play\"" is cut after '#' and loses its
  // closing quote, leaving "Play"; with no '#', find gives npos and npos + 1 wraps to 0, so the
  // whole header is kept.
  std::string action = request.Header("SOAPAction");
  action = action.substr(action.find('#') + 1);
  if (!action.empty() && action.back() == '"') action.pop_back();
  return action;
}

}  // namespace

namespace {

// Fields go in as given, unescaped, so "$BASE" markers in them survive for WithBase to replace
// later; every service gets the same eventSubURL.
std::string ServiceListXml(const std::vector<FakeService>& services) {
  std::string xml = "<serviceList>\n";
  for (const FakeService& s : services) {
    xml += "<service><serviceType>" + s.serviceType + "</serviceType><serviceId>" + s.serviceId +
           "</serviceId><SCPDURL>" + s.scpdUrl + "</SCPDURL><controlURL>" + s.controlUrl +
           "</controlURL><eventSubURL>/event</eventSubURL></service>\n";
  }
  return xml + "</serviceList>\n";
}

std::string ReplaceBase(std::string text, const std::string& base) {
  // 5 is the length of "$BASE"; the search restarts at the front after each replacement, so every
  // occurrence is replaced.
  for (std::size_t at; (at = text.find("$BASE")) != std::string::npos;) text.replace(at, 5, base);
  return text;
}

}  // namespace

std::string DescriptionXml(const FakeDescription& description) {
  const bool prefixed = !description.dlnaPrefix.empty();
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"";
  if (prefixed) xml += " xmlns:" + description.dlnaPrefix + "=\"urn:schemas-dlna-org:device-1-0\"";
  xml += ">\n<specVersion><major>1</major><minor>0</minor></specVersion>\n";
  if (!description.urlBase.empty()) xml += "<URLBase>" + description.urlBase + "</URLBase>\n";
  const bool embedded = !description.embeddedRendererServices.empty();
  // With embedded services the root device is typed Basic and keeps its own `services`, while the
  // MediaRenderer goes into the deviceList below it.
  xml += std::string("<device>\n<deviceType>urn:schemas-upnp-org:device:") + (embedded ? "Basic" : "MediaRenderer") +
         ":1</deviceType>\n<friendlyName>" + description.friendlyName +
         "</friendlyName>\n<manufacturer>Test</manufacturer>\n<UDN>uuid:fake</UDN>\n";
  xml += ServiceListXml(description.services);
  if (embedded) {
    xml += "<deviceList><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
           "<friendlyName>Embedded renderer</friendlyName><UDN>uuid:fake-renderer</UDN>\n" +
           ServiceListXml(description.embeddedRendererServices) + "</device></deviceList>\n";
  }
  if (!description.dlnaDoc.empty()) {
    if (prefixed) {
      const std::string element = description.dlnaPrefix + ":X_DLNADOC";
      xml += "<" + element + ">" + description.dlnaDoc + "</" + element + ">\n";
    } else {
      xml += "<X_DLNADOC xmlns=\"urn:schemas-dlna-org:device-1-0\">" + description.dlnaDoc + "</X_DLNADOC>\n";
    }
  }
  xml += "</device>\n</root>\n";
  return xml;
}

// The HTTP status is left to the caller; AnswerSoap pairs this body with 500.
std::string SoapFaultBody(int code, const std::string& description) {
  return "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
         "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
         "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" + std::to_string(code) +
         "</errorCode><errorDescription>" + description +
         "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

std::string SoapOkBody(const std::string& action, const std::string& serviceType) {
  return "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" + action +
         "Response xmlns:u=\"" + serviceType + "\"/></s:Body></s:Envelope>";
}

FakeRenderer::FakeRenderer(FakeDescription description, std::string address)
    : server_(std::move(address)), description_(std::move(description)) {
  // The query part is cut off, so a descriptionPath such as "/d.xml?x=1" is served at "/d.xml".
  server_.Serve(description_.descriptionPath.substr(0, description_.descriptionPath.find('?')),
                CannedResponse{.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""}},
                               .body = WithBase(DescriptionXml(description_))});
  // Control URLs are where a browser would take them: against URLBase, else the description.
  const std::string base = description_.urlBase.empty() ? Location() : WithBase(description_.urlBase);
  std::vector<FakeService> services = description_.services;
  services.insert(services.end(), description_.embeddedRendererServices.begin(),
                  description_.embeddedRendererServices.end());
  for (const FakeService& s : services) {
    std::string url = ResolveUrl(base, WithBase(s.controlUrl));
    std::string path = url.substr(url.find('/', url.find("//") + 2));
    path = path.substr(0, path.find('?'));
    // The handler captures this; the destructor stops the server first, so no handler runs on a
    // renderer being torn down.
    server_.Route(path, [this](const RecordedRequest& r) { return AnswerSoap(r); });
  }
}

std::string FakeRenderer::WithBase(const std::string& text) const { return ReplaceBase(text, server_.Url("")); }

// Answers are appended to any left from earlier calls, so two Script calls for one action queue up
// in call order.
void FakeRenderer::Script(const std::string& action, std::vector<CannedResponse> answers) {
  std::lock_guard lock(mutex_);
  auto& queue = scripts_[action];
  for (auto& a : answers) queue.push_back(std::move(a));
}

CannedResponse FakeRenderer::AnswerSoap(const RecordedRequest& request) {
  const std::string soapAction = request.Header("SOAPAction");
  const std::string action = ActionOf(request);
  std::lock_guard lock(mutex_);
  // Recorded before it is checked, so Actions and SoapRequests also list rejected requests.
  soap_.push_back(request);
  // The action element must be the one SOAPAction names, in the namespace it names.
  pugi::xml_document body;
  pugi::xml_node called;
  if (body.load_buffer(request.body.data(), request.body.size())) {
    // Body is looked up with the literal prefix "s", so an envelope using another prefix finds no
    // action element and gets the fault.
    called = body.document_element().first_element_by_path("s:Body").first_child();
  }
  // The expected namespace is the header text between the opening quote and '#', e.g.
  // "urn:...:AVTransport:1".
  const std::string type = soapAction.size() > 2 ? soapAction.substr(1, soapAction.find('#') - 1) : "";
  const std::string name = called ? called.name() : "";
  const std::string prefix = name.substr(0, name.find(':'));
  // The local name must equal the header's action, and the namespace declaration is read as an
  // attribute of the action element itself; one declared only on an ancestor does not match.
  if (!called || name.substr(name.find(':') + 1) != action ||
      called.attribute(("xmlns:" + prefix).c_str()).value() != type) {
    return CannedResponse{.status = 500, .reason = "Internal Server Error", .body = SoapFaultBody(401, "Invalid Action")};
  }
  auto& queue = scripts_[action];
  if (!queue.empty()) {
    CannedResponse answer = queue.front();
    queue.pop_front();
    return answer;
  }
  if (behaviour_) {
    // behaviour_ runs with mutex_ held, and std::mutex is not recursive, so it must not call
    // Script, Actions, SoapRequests or SetBehaviour.
    if (std::optional<CannedResponse> answer = behaviour_(action, request)) return *answer;
  }
  return CannedResponse{.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""}},
                        .body = SoapOkBody(action, type)};
}

// Names come from each recorded request's SOAPAction header through ActionOf, not from its body.
std::vector<std::string> FakeRenderer::Actions() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> actions;
  for (const RecordedRequest& r : soap_) actions.push_back(ActionOf(r));
  return actions;
}

std::vector<RecordedRequest> FakeRenderer::SoapRequests() const {
  std::lock_guard lock(mutex_);
  return soap_;
}

}  // namespace mm::test

namespace mm::test {

// Taken under the lock so a swap never overlaps an answer being built on a server thread.
void FakeRenderer::SetBehaviour(Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = std::move(behaviour);
}

}  // namespace mm::test
