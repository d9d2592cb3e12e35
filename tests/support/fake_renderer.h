#pragma once
// A media renderer for tests: a RecordingServer that serves a device description and an
// AVTransport control URL whose answers a test scripts action by action (a fault, a bare
// status, silence), recording every SOAP request.
//
// It is as strict as real renderers are: SOAP is answered only at the control URLs its
// description gives (resolved as a browser would), and a body that is not well-formed XML, or
// whose action element differs from the SOAPAction header, gets fault 401 "Invalid Action".
//
// In the description's texts, "$BASE" stands for the server's own "http://ADDRESS:PORT",
// which is not known before the server runs.

#include <deque>
#include <functional>
#include <optional>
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
  // The prefix X_DLNADOC is written with, bound to the DLNA namespace on the root element;
  // empty: the DLNA namespace is the element's default namespace.
  std::string dlnaPrefix = "dlna";
  // When not empty, the root device is something else (its deviceType says so, and it offers
  // `services`), and the renderer is an embedded device offering these.
  std::vector<FakeService> embeddedRendererServices;
  std::string descriptionPath = "/description.xml";
};

// The description document (UTF-8), laid out as common renderers write it.
std::string DescriptionXml(const FakeDescription& description);

// A SOAP fault body with a UPnP error.
std::string SoapFaultBody(int code, const std::string& description);
// A SOAP success body for an action.
std::string SoapOkBody(const std::string& action, const std::string& serviceType);

class FakeRenderer {
 public:
  // Serves `description` at its path, on `address`; every control URL of its services answers
  // SOAP.
  explicit FakeRenderer(FakeDescription description, std::string address = "127.0.0.1");
  // The server's threads end before the scripts and records they use go.
  ~FakeRenderer() { server_.Stop(); }
  FakeRenderer(const FakeRenderer&) = delete;
  FakeRenderer& operator=(const FakeRenderer&) = delete;

  RecordingServer& Server() { return server_; }
  std::string Location() const { return server_.Url(description_.descriptionPath); }
  std::string BaseUrl() const { return server_.Url(""); }

  // The next answers to `action`, in order; once used up, the action succeeds.
  void Script(const std::string& action, std::vector<CannedResponse> answers);
  // The SOAP actions received, in order ("SetAVTransportURI", "Play", ...).
  std::vector<std::string> Actions() const;
  std::vector<RecordedRequest> SoapRequests() const;
  // Answers the actions no script answers (a renderer's own behaviour); without it, or when it
  // gives nothing, they succeed with an empty answer. Called with the renderer's lock held.
  using Behaviour = std::function<std::optional<CannedResponse>(const std::string& action, const RecordedRequest&)>;
  void SetBehaviour(Behaviour behaviour);

 private:
  CannedResponse AnswerSoap(const RecordedRequest& request);
  std::string WithBase(const std::string& text) const;
  RecordingServer server_;
  FakeDescription description_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<CannedResponse>> scripts_;
  std::vector<RecordedRequest> soap_;
  Behaviour behaviour_;
};

}  // namespace mm::test
