#include "support/fake_renderer.h"

namespace mm::test {

namespace {

// "SetAVTransportURI" of a SOAPAction line "\"urn:...:AVTransport:1#SetAVTransportURI\"".
std::string ActionOf(const RecordedRequest& request) {
  std::string action = request.Header("SOAPAction");
  action = action.substr(action.find('#') + 1);
  if (!action.empty() && action.back() == '"') action.pop_back();
  return action;
}

}  // namespace

std::string DescriptionXml(const FakeDescription& description) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">\n"
      "<specVersion><major>1</major><minor>0</minor></specVersion>\n";
  if (!description.urlBase.empty()) xml += "<URLBase>" + description.urlBase + "</URLBase>\n";
  xml += "<device>\n<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>\n"
         "<friendlyName>" + description.friendlyName + "</friendlyName>\n<manufacturer>Test</manufacturer>\n"
         "<UDN>uuid:fake</UDN>\n<serviceList>\n";
  for (const FakeService& s : description.services) {
    xml += "<service><serviceType>" + s.serviceType + "</serviceType><serviceId>" + s.serviceId +
           "</serviceId><SCPDURL>" + s.scpdUrl + "</SCPDURL><controlURL>" + s.controlUrl +
           "</controlURL><eventSubURL>/event</eventSubURL></service>\n";
  }
  xml += "</serviceList>\n";
  if (!description.dlnaDoc.empty()) xml += "<dlna:X_DLNADOC>" + description.dlnaDoc + "</dlna:X_DLNADOC>\n";
  xml += "</device>\n</root>\n";
  return xml;
}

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

FakeRenderer::FakeRenderer(FakeDescription description) : description_(std::move(description)) {
  server_.Serve("/description.xml",
                CannedResponse{.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""}},
                               .body = DescriptionXml(description_)});
  for (const FakeService& s : description_.services) {
    std::string path = s.controlUrl.empty() || s.controlUrl[0] != '/' ? "/" + s.controlUrl : s.controlUrl;
    server_.Route(path, [this](const RecordedRequest& r) { return AnswerSoap(r); });
  }
}

void FakeRenderer::Script(const std::string& action, std::vector<CannedResponse> answers) {
  std::lock_guard lock(mutex_);
  auto& queue = scripts_[action];
  for (auto& a : answers) queue.push_back(std::move(a));
}

CannedResponse FakeRenderer::AnswerSoap(const RecordedRequest& request) {
  const std::string soapAction = request.Header("SOAPAction");
  const std::string action = ActionOf(request);
  std::lock_guard lock(mutex_);
  soap_.push_back(request);
  auto& queue = scripts_[action];
  if (!queue.empty()) {
    CannedResponse answer = queue.front();
    queue.pop_front();
    return answer;
  }
  std::string type = soapAction.substr(1, soapAction.find('#') - 1);
  return CannedResponse{.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""}},
                        .body = SoapOkBody(action, type)};
}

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
