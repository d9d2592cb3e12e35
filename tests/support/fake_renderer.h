#pragma once
// A media renderer for tests: a RecordingServer that serves a device description and an
// AVTransport control URL whose answers a test scripts action by action (a fault, a bare
// status, silence), recording every SOAP request.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/recording_server.h"

namespace mm::test {

struct FakeService {
  std::string serviceType, controlUrl, serviceId = "urn:upnp-org:serviceId:AVTransport", scpdUrl = "/scpd.xml";
};

struct FakeDescription {
  std::string friendlyName = "Living room";
  std::string dlnaDoc = "DMR-1.50";  // empty: no X_DLNADOC element at all
  std::string urlBase;               // empty: no URLBase element
  std::vector<FakeService> services;
};

// The description document (UTF-8), laid out as common renderers write it.
std::string DescriptionXml(const FakeDescription& description);

// A SOAP fault body with a UPnP error.
std::string SoapFaultBody(int code, const std::string& description);
// A SOAP success body for an action.
std::string SoapOkBody(const std::string& action, const std::string& serviceType);

class FakeRenderer {
 public:
  // Serves `description` at /description.xml; every control URL of its services answers SOAP.
  explicit FakeRenderer(FakeDescription description);

  RecordingServer& Server() { return server_; }
  std::string Location() const { return server_.Url("/description.xml"); }
  std::string BaseUrl() const { return server_.Url(""); }

  // The next answers to `action`, in order; once used up, the action succeeds.
  void Script(const std::string& action, std::vector<CannedResponse> answers);
  // The SOAP actions received, in order ("SetAVTransportURI", "Play", ...).
  std::vector<std::string> Actions() const;
  std::vector<RecordedRequest> SoapRequests() const;

 private:
  CannedResponse AnswerSoap(const RecordedRequest& request);
  RecordingServer server_;
  FakeDescription description_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<CannedResponse>> scripts_;
  std::vector<RecordedRequest> soap_;
};

}  // namespace mm::test
