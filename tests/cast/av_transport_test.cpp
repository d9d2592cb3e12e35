/*
 * Checks the casting code against local HTTP servers. It covers the byte-exact SOAP requests for
 * AVTransport actions, control URL resolution against a base, reading fault bodies, and the MIME
 * type and DIDL-Lite metadata chosen for an address. The largest part covers how CastToDevice
 * retries, stops, refuses or reports, depending on the answers each renderer is scripted to give.
 * RegistryFixture builds records in the shape discovery produces, so most cast tests skip
 * discovery; one test goes through an SSDP announcement instead. Failure reasons are compared
 * against Gbk forms of the expected messages.
 */
#include "cast/av_transport.h"
#include "cast/device_description.h"

#include <gtest/gtest.h>

#include <chrono>

#include "http/abort_signal.h"
#include "support/fake_renderer.h"
#include "support/nested_text.h"
#include "support/owned_registry.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"
#include "util/encoding.h"
#include "util/key_value_table.h"

namespace mm {
namespace {

using test::SecondsSince;

using test::CannedResponse;
using test::FakeRenderer;
using test::FakeService;

// Both versions are used because IsAvTransportType accepts any version, and the cast must name
// whichever one it found.
constexpr const char* kAvt1 = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kAvt2 = "urn:schemas-upnp-org:service:AVTransport:2";
// A non-AVTransport service, listed first in several records so the lookup must skip past it.
const FakeService kRendering{"urn:schemas-upnp-org:service:RenderingControl:1", "/RenderingControl/control"};

// A registry holding one record made as discovery makes it.
class RegistryFixture {
 public:
  // Appends one device whose service list holds a table with the same four keys per service. It
  // returns the count after appending, so the first record gets 1; that is the index CastToDevice
  // takes for it.
  int Add(const std::string& url, const std::vector<FakeService>& services) {
    ValueList list;
    for (const FakeService& s : services) {
      list.Append(KeyValueTable::FromArguments(
          {"serviceId", s.serviceId, "SCPDURL", s.scpdUrl, "serviceType", s.serviceType, "controlURL", s.controlUrl}));
    }
    // The uuid is "u" plus the count before appending (u0, u1, ...), so records in one fixture
    // never share a uuid.
    const std::string uuid = std::string("u").append(std::to_string(owned_.devices.Count()));
    KeyValueTable record = KeyValueTable::FromArguments(
        {"uuid", uuid, "name", "TV", "url", url, "location", url + "/description.xml"});
    record.Set("service", list);
    owned_.devices.Append(record);
    return owned_.devices.Count();
  }
  DeviceRegistry Registry() { return owned_.View(); }

 private:
  test::OwnedRegistry owned_;
};

// Turns alternating key and value strings into the JSON argument object that InvokeSoapAction
// takes.
std::string ArgumentsJson(const std::vector<std::string>& keysAndValues) {
  return KeyValueTable::FromArguments(keysAndValues).ToJson();
}

TEST(SoapRequestTest, SetAVTransportUriAndPlayGoOutByteForByte) {
  FakeRenderer renderer({.services = {{kAvt1, "/AVTransport/control"}}});
  KeyValueTable setArguments;
  setArguments.Set("InstanceID", Value(0LL));
  // The value already holds an escaped ampersand. The expected body carries it exactly as given,
  // so InvokeSoapAction inserts argument text without escaping it a second time.
  setArguments.SetText("CurrentURI", "http://v.example/a.m3u8?x=1&amp;y=2");
  setArguments.SetText("CurrentURIMetaData", "");
  SoapAnswer answer = InvokeSoapAction(renderer.BaseUrl(), "/AVTransport/control", kAvt1, "SetAVTransportURI",
                                       setArguments.ToJson());
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 200);
  KeyValueTable playArguments;
  playArguments.Set("InstanceID", Value(0LL));
  playArguments.SetText("Speed", "1");
  // The path here lacks its leading slash, yet both requests must reach /AVTransport/control, so
  // it is resolved against the base.
  InvokeSoapAction(renderer.BaseUrl(), "AVTransport/control", kAvt1, "Play", playArguments.ToJson());

  // The envelope is reproduced exactly. That includes CRLF line ends, indentation on the first
  // argument only, and an empty line after the last argument.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
      "  <s:Body>\r\n";
  const std::string tail = "  </s:Body>\r\n</s:Envelope>";
  const std::string expectedSet =
      head + "    <u:SetAVTransportURI xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">\r\n"
             "      <InstanceID>0</InstanceID>\r\n"
             "<CurrentURI>http://v.example/a.m3u8?x=1&amp;y=2</CurrentURI>\r\n"
             "<CurrentURIMetaData></CurrentURIMetaData>\r\n"
             "\r\n"
             "    </u:SetAVTransportURI>\r\n" + tail;
  const std::string expectedPlay =
      head + "    <u:Play xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">\r\n"
             "      <InstanceID>0</InstanceID>\r\n"
             "<Speed>1</Speed>\r\n"
             "\r\n"
             "    </u:Play>\r\n" + tail;

  auto requests = renderer.SoapRequests();
  ASSERT_EQ(requests.size(), 2u);
  // Each action name is paired with its expected body, so one loop checks both requests in the
  // order they were sent.
  const std::pair<const char*, const std::string*> expected[] = {{"SetAVTransportURI", &expectedSet},
                                                                 {"Play", &expectedPlay}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].first);
    const test::RecordedRequest& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/AVTransport/control");
    EXPECT_EQ(r.body, *expected[i].second);
    EXPECT_EQ(r.Header("SOAPAction"), std::string("\"") + kAvt1 + "#" + expected[i].first + "\"");
    EXPECT_EQ(r.Header("User-Agent"), "UPnP/1.0 DLNADOC/1.50 Platinum/1.0.5.13");
    EXPECT_EQ(r.Header("Content-Type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    // Referer carries the resolved control URL, so the Play request, sent with a relative path,
    // must also show the leading slash.
    EXPECT_EQ(r.Header("Referer"), renderer.BaseUrl() + "/AVTransport/control");
    EXPECT_EQ(r.Header("Accept-Language"), "zh-cn");
    // Content-Length must equal the byte count of the expected body, so any whitespace change in
    // the envelope breaks this check too.
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected[i].second->size()));
  }
}

// The argument goes in through Gbk, yet the body must contain the source text unchanged, so the
// request converts it back before sending.
TEST(SoapRequestTest, TheBodyIsSentAsUtf8) {
  FakeRenderer renderer({.services = {{kAvt1, "/c"}}});
  InvokeSoapAction(renderer.BaseUrl(), "/c", kAvt1, "SetAVTransportURI",
                   ArgumentsJson({"CurrentURI", Gbk("http://v/片甲.mp4")}));
  ASSERT_EQ(renderer.SoapRequests().size(), 1u);
  EXPECT_NE(renderer.SoapRequests()[0].body.find("<CurrentURI>http://v/片甲.mp4</CurrentURI>"), std::string::npos);
}

TEST(ControlRequestUrlTest, ResolvedAsABrowserResolvesALink) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"http://192.168.1.20:49152", "/AVTransport/control", "http://192.168.1.20:49152/AVTransport/control"},
      {"http://192.168.1.20:49152", "AVTransport/control", "http://192.168.1.20:49152/AVTransport/control"},
      {"http://192.168.1.20:8080/", "/ctl", "http://192.168.1.20:8080/ctl"},
      {"http://192.168.1.20:8080/dev/", "ctl", "http://192.168.1.20:8080/dev/ctl"},
      {"http://h:1/dev/description.xml", "upnp/control/AVTransport1", "http://h:1/dev/upnp/control/AVTransport1"},
      {"http://h:1/a/b/description.xml", "../ctl", "http://h:1/a/ctl"},
      {"http://h:1/a/description.xml", "../../../ctl", "http://h:1/ctl"},
      {"http://h:1/d.xml?id=7&x=1", "ctl?instance=0", "http://h:1/ctl?instance=0"},
      {"http://h:1/d.xml?id=7", "", "http://h:1/d.xml?id=7"},
      {"http://h:1", "http://other:2/ctl", "http://other:2/ctl"},
      {"http://h:1/x", "//other:2/ctl", "http://other:2/ctl"},
      {"http://h:1/x", "/a/./b/../c", "http://h:1/a/c"},
      {"http://h:1/x#top", "ctl#frag", "http://h:1/ctl"},
      {"", "/ctl", "/ctl"},
      {"", "ctl", "/ctl"},
  };
  for (const auto& [base, control, url] : cases) EXPECT_EQ(ControlRequestUrl(base, control), url) << base << " + " << control;
}

// From a description to the request a cast sends: each row's renderer is announced, recorded
// as discovery records it, and cast to; the stand-in answers only at the address its own
// description means.
TEST(ControlRequestUrlTest, EachWayOfWritingTheControlUrlReachesTheRenderer) {
  struct Case {
    const char* name;
    // expectedTarget is the path the renderer must see on the first request.
    std::string urlBase, controlUrl, descriptionPath, expectedTarget;
  };
  const Case cases[] = {
      {"URLBase without \"/\", \"/path\"", "$BASE", "/AVTransport/control", "/description.xml", "/AVTransport/control"},
      {"URLBase with \"/\", \"/path\"", "$BASE/", "/AVTransport/control", "/description.xml", "/AVTransport/control"},
      {"URLBase with a folder, \"path\"", "$BASE/dev/", "upnp/control/AVTransport1", "/description.xml", "/dev/upnp/control/AVTransport1"},
      {"absolute control URL", "", "$BASE/abs/control", "/description.xml", "/abs/control"},
      {"no URLBase, \"/path\"", "", "/AVTransport/control", "/dev/description.xml", "/AVTransport/control"},
      {"no URLBase, \"path\" beside the description", "", "upnp/control/AVTransport1", "/dev/description.xml", "/dev/upnp/control/AVTransport1"},
      {"no URLBase, \"../path\"", "", "../ctl/AVTransport", "/dev/sub/description.xml", "/dev/ctl/AVTransport"},
      {"a LOCATION with a query", "", "ctl", "/description.xml?uuid=1&x=2", "/ctl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRenderer renderer({.urlBase = c.urlBase, .services = {{kAvt1, c.controlUrl}}, .descriptionPath = c.descriptionPath});
    test::OwnedRegistry owned;
    const DeviceRegistry registry = owned.View();
    // Discovery reads the renderer's description from the announced LOCATION and records one
    // device, the first, which is why index 1 is cast to below.
    HandleAnnouncement(test::SsdpAnswer(renderer.Location(), "uuid:r::upnp:rootdevice"), "127.0.0.1", {.registry = registry});
    ASSERT_EQ(owned.Count(), 1);
    CastOutcome outcome = CastToDevice("http://v/a.mp4", 1, registry, "T");
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    // Two requests, SetAVTransportURI then Play, because the renderer accepts at once; only the
    // first one's path is checked.
    ASSERT_EQ(renderer.SoapRequests().size(), 2u);
    EXPECT_EQ(renderer.SoapRequests()[0].target, c.expectedTarget);
  }
}

TEST(SoapFaultTest, ReadsTheUpnpErrorWhateverThePrefixes) {
  // Wraps the inner text in 100000 nested elements.
  auto deep = [](const std::string& inner) { return test::Nested(100000, inner); };
  const std::string fault = test::SoapFaultBody(716, "Resource not found");
  struct Case {
    const char* name;
    std::string body;
    bool present;
    // The default matches the faultstring that test::SoapFaultBody writes, as the first and UTF-8
    // cases show.
    std::string code, description, faultString = "UPnPError";
  };
  // present is true for any Fault element, even one without UPnPError. The code and description
  // come only from UPnPError, whatever its prefix. Values are trimmed (" 714 " gives "714"), and
  // texts come back in Gbk form.
  const Case cases[] = {
      {"usual fault", test::SoapFaultBody(716, "Resource not found"), true, "716", "Resource not found"},
      {"other prefixes",
       "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
       "<SOAP-ENV:Fault><detail><e:UPnPError xmlns:e=\"urn:schemas-upnp-org:control-1-0\">"
       "<e:errorCode> 714 </e:errorCode><e:errorDescription>Illegal MIME-type</e:errorDescription>"
       "</e:UPnPError></detail></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       true, "714", "Illegal MIME-type", ""},
      {"fault without UPnPError", "<s:Envelope xmlns:s=\"x\"><s:Body><s:Fault><faultcode>s:Server</faultcode></s:Fault></s:Body></s:Envelope>", true, "", "", ""},
      {"fault with its own words only",
       "<s:Envelope xmlns:s=\"x\"><s:Body><s:Fault><faultcode>s:Server</faultcode><faultstring> 无法播放 </faultstring></s:Fault></s:Body></s:Envelope>",
       true, "", "", Gbk("无法播放")},
      {"UTF-8 description", test::SoapFaultBody(402, "参数无效"), true, "402", Gbk("参数无效")},
      {"success answer", test::SoapOkBody("Play", kAvt1), false, "", "", ""},
      {"empty", "", false, "", "", ""},
      {"not XML", "<html>Internal error", false, "", "", ""},
      // Nested past the limit every XML reader keeps: no SOAP answer at all.
      {"a faultstring nesting 100000 elements",
       "<s:Envelope xmlns:s=\"x\"><s:Body><s:Fault><faultstring>" + deep("No") +
           "</faultstring></s:Fault></s:Body></s:Envelope>",
       false, "", "", ""},
      {"a fault 100000 elements down", deep(fault.substr(fault.find("<s:Envelope"))), false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoapFault fault = ReadSoapFault(c.body);
    EXPECT_EQ(fault.present, c.present);
    EXPECT_EQ(fault.errorCode, c.code);
    EXPECT_EQ(fault.errorDescription, c.description);
    EXPECT_EQ(fault.faultString, c.faultString);
  }
}

TEST(MimeTypeTest, ChosenByTheExtensionOfThePath) {
  // Only the path's extension decides, and case is ignored. A query or fragment after the path is
  // ignored too, so "?token=1.mp4" does not win over .M3U8. No extension, or one the table lacks
  // such as .avi, falls back to video/mp4.
  const std::pair<const char*, const char*> cases[] = {
      {"http://v/a/index.m3u8", "application/vnd.apple.mpegurl"},
      {"http://v/a/INDEX.M3U8?token=1.mp4", "application/vnd.apple.mpegurl"},
      {"http://v/a.mp4", "video/mp4"},
      {"http://v/a.flv#t=1", "video/x-flv"},
      {"http://v/seg.ts", "video/mp2t"},
      {"http://v/film.mkv", "video/x-matroska"},
      {"http://v.example/play", "video/mp4"},
      {"http://v/a.avi", "video/mp4"},
  };
  for (const auto& [address, mime] : cases) EXPECT_EQ(MimeTypeForAddress(address), mime) << address;
}

TEST(DidlLiteTest, DescribesOneVideoItemWithItsTextsEscaped) {
  // The title and the address are each XML-escaped once. In protocolInfo, only the MIME type taken
  // from the address varies, as the retry test's m3u8 case shows.
  EXPECT_EQ(DidlLiteMetadata("A&B", "http://v/a.mp4?x=1&y=2"),
            "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
            "<item id=\"0\" parentID=\"-1\" restricted=\"1\"><dc:title>A&amp;B</dc:title>"
            "<upnp:class>object.item.videoItem</upnp:class>"
            "<res protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
            "DLNA.ORG_FLAGS=01700000000000000000000000000000\">http://v/a.mp4?x=1&amp;y=2</res></item></DIDL-Lite>");
}

// The version after the last colon must be one or more digits with nothing after them, and the
// prefix is compared case-sensitively.
TEST(AvTransportTypeTest, AnyVersionOfTheService) {
  EXPECT_TRUE(IsAvTransportType(kAvt1));
  EXPECT_TRUE(IsAvTransportType(kAvt2));
  EXPECT_TRUE(IsAvTransportType("urn:schemas-upnp-org:service:AVTransport:3"));
  EXPECT_FALSE(IsAvTransportType("urn:schemas-upnp-org:service:AVTransport:"));
  EXPECT_FALSE(IsAvTransportType("urn:schemas-upnp-org:service:AVTransport:1x"));
  EXPECT_FALSE(IsAvTransportType("urn:schemas-upnp-org:service:avtransport:1"));
  EXPECT_FALSE(IsAvTransportType("urn:schemas-upnp-org:service:RenderingControl:1"));
}

// HTTP 500 with a UPnPError body, the usual way the renderer refuses an action here.
CannedResponse Fault(int code, const std::string& description) {
  return CannedResponse{.status = 500, .reason = "Internal Server Error", .body = test::SoapFaultBody(code, description)};
}

// A fault without a UPnP error, with `faultString` as its only words (none when empty).
CannedResponse PlainFault(int status, const std::string& faultString) {
  return CannedResponse{.status = status,
                        .body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                "<s:Body><s:Fault><faultcode>s:Server</faultcode>" +
                                (faultString.empty() ? std::string() : "<faultstring>" + faultString + "</faultstring>") +
                                "</s:Fault></s:Body></s:Envelope>"};
}

TEST(CastToDeviceTest, AdaptsToWhatTheRendererAnswers) {
  struct Case {
    const char* name;
    // Each scripted list is used up one answer per call of that action, after which the renderer
    // accepts; "accepted at once" uses empty lists.
    std::vector<CannedResponse> setAnswers, playAnswers;
    // actions lists every action the renderer received, in order, so the retry and Stop pattern is
    // checked exactly.
    std::vector<std::string> actions;
    bool ok;
    std::string reason;
  };
  // The rules these rows fix: 714, 402 or a bare 500 on SetAVTransportURI resend it with metadata,
  // and 705 or 701 send Stop first, at most once per cast. Play answered 701 is retried up to six
  // times, then Stop and SetAVTransportURI, then up to six more. Example: eight 701s give six
  // Plays, Stop, Set, then two more 701s before the third Play succeeds. Any other code fails at
  // once. The reason is "code description", else the faultstring, else "HTTP status".
  const Case cases[] = {
      {"accepted at once", {}, {}, {"SetAVTransportURI", "Play"}, true, ""},
      {"714 asks for metadata", {Fault(714, "Illegal MIME-type")}, {}, {"SetAVTransportURI", "SetAVTransportURI", "Play"}, true, ""},
      {"402 asks for metadata", {Fault(402, "Invalid Args")}, {}, {"SetAVTransportURI", "SetAVTransportURI", "Play"}, true, ""},
      {"bare HTTP 500 asks for metadata", {CannedResponse{.status = 500}}, {}, {"SetAVTransportURI", "SetAVTransportURI", "Play"}, true, ""},
      {"705 wants Stop first", {Fault(705, "Transport is locked")}, {}, {"SetAVTransportURI", "Stop", "SetAVTransportURI", "Play"}, true, ""},
      {"701 wants Stop first", {Fault(701, "Transition not available")}, {}, {"SetAVTransportURI", "Stop", "SetAVTransportURI", "Play"}, true, ""},
      {"716 even with metadata", {Fault(716, "Resource not found"), Fault(716, "Resource not found")}, {},
       {"SetAVTransportURI", "SetAVTransportURI"}, false, "716 Resource not found"},
      {"locked, then needs metadata", {Fault(705, "Locked"), Fault(714, "Illegal MIME-type")}, {},
       {"SetAVTransportURI", "Stop", "SetAVTransportURI", "SetAVTransportURI", "Play"}, true, ""},
      {"Play answered 701 twice while the renderer loads", {}, {Fault(701, "Transition not available"), Fault(701, "Transition not available")},
       {"SetAVTransportURI", "Play", "Play", "Play"}, true, ""},
      {"Play answered 701 until stopped", {}, std::vector<CannedResponse>(6, Fault(701, "Transition not available")),
       {"SetAVTransportURI", "Play", "Play", "Play", "Play", "Play", "Play", "Stop", "SetAVTransportURI", "Play"}, true, ""},
      {"Play answered 701 until stopped, then while it loads again", {},
       std::vector<CannedResponse>(8, Fault(701, "Transition not available")),
       {"SetAVTransportURI", "Play", "Play", "Play", "Play", "Play", "Play", "Stop", "SetAVTransportURI", "Play", "Play", "Play"},
       true, ""},
      {"Play answered 701 for good", {}, std::vector<CannedResponse>(12, Fault(701, "Transition not available")),
       {"SetAVTransportURI", "Play", "Play", "Play", "Play", "Play", "Play", "Stop", "SetAVTransportURI", "Play", "Play", "Play",
        "Play", "Play", "Play"},
       false, "701 Transition not available"},
      {"the address given again after Stop is refused", {CannedResponse{}, Fault(716, "Resource not found")},
       std::vector<CannedResponse>(6, Fault(701, "Transition not available")),
       {"SetAVTransportURI", "Play", "Play", "Play", "Play", "Play", "Play", "Stop", "SetAVTransportURI"}, false,
       "716 Resource not found"},
      {"stopped once already: no second Stop", {Fault(705, "Transport is locked")}, std::vector<CannedResponse>(6, Fault(701, "Transition not available")),
       {"SetAVTransportURI", "Stop", "SetAVTransportURI", "Play", "Play", "Play", "Play", "Play", "Play"}, false, "701 Transition not available"},
      {"Play refused otherwise, no retry", {}, {Fault(704, "Playing failed")}, {"SetAVTransportURI", "Play"}, false, "704 Playing failed"},
      {"a fault without detail says its faultstring", {PlainFault(500, "Action Failed")}, {}, {"SetAVTransportURI"}, false, "Action Failed"},
      {"a fault with status 200 and no detail", {}, {PlainFault(200, "Busy")}, {"SetAVTransportURI", "Play"}, false, "Busy"},
      {"a fault without detail or words", {PlainFault(500, "")}, {}, {"SetAVTransportURI"}, false, "HTTP 500"},
      {"other error code, no retry", {Fault(718, "Invalid InstanceID")}, {}, {"SetAVTransportURI"}, false, "718 Invalid InstanceID"},
      {"error status without fault body", {CannedResponse{.status = 404, .reason = "Not Found"}}, {}, {"SetAVTransportURI"}, false, "HTTP 404"},
      {"a fault with status 200 is still a fault", {CannedResponse{.body = test::SoapFaultBody(712, "Bad")}}, {},
       {"SetAVTransportURI"}, false, "712 Bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRenderer renderer({.services = {kRendering, {kAvt1, "/AVTransport/control"}}});
    renderer.Script("SetAVTransportURI", c.setAnswers);
    renderer.Script("Play", c.playAnswers);
    RegistryFixture devices;
    int index = devices.Add(renderer.BaseUrl(), {kRendering, {kAvt1, "/AVTransport/control"}});
    // A 20 ms delay between Play retries keeps the rows with up to twelve retries quick.
    CastOutcome outcome = CastToDevice("http://v/a.mp4", index, devices.Registry(), Gbk("片名"), {.playRetryDelayMs = 20});
    EXPECT_EQ(renderer.Actions(), c.actions);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.reason, c.reason);
  }
}

TEST(CastToDeviceTest, TheRetryCarriesDidlLiteMetadataEscapedOnce) {
  FakeRenderer renderer({.services = {{kAvt1, "/c"}}});
  renderer.Script("SetAVTransportURI", {Fault(714, "Illegal MIME-type")});
  RegistryFixture devices;
  int index = devices.Add(renderer.BaseUrl(), {{kAvt1, "/c"}});
  ASSERT_TRUE(CastToDevice("http://v/a.m3u8?a=1&b=2", index, devices.Registry(), Gbk("片<b>甲</b>")).ok);
  auto requests = renderer.SoapRequests();
  ASSERT_GE(requests.size(), 2u);
  // The first attempt sends empty metadata; only the retry after 714 carries DIDL-Lite.
  EXPECT_NE(requests[0].body.find("<CurrentURIMetaData></CurrentURIMetaData>"), std::string::npos);
  const std::string& retry = requests[1].body;
  EXPECT_NE(retry.find("<CurrentURI>http://v/a.m3u8?a=1&amp;b=2</CurrentURI>"), std::string::npos);
  // The DIDL-Lite XML is escaped as argument text, so its own markup shows as &lt; and &quot; in
  // the body.
  EXPECT_NE(retry.find("<CurrentURIMetaData>&lt;DIDL-Lite xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot;"),
            std::string::npos);
  // The title is escaped twice: "<" becomes &lt; inside the DIDL and &amp;lt; in the body.
  EXPECT_NE(retry.find("&lt;dc:title&gt;片&amp;lt;b&amp;gt;甲&amp;lt;/b&amp;gt;&lt;/dc:title&gt;"), std::string::npos);
  EXPECT_NE(retry.find("http-get:*:application/vnd.apple.mpegurl:DLNA.ORG_OP=01"), std::string::npos);
  // The address inside res is escaped twice as well, while CurrentURI above carries its ampersand
  // escaped only once.
  EXPECT_NE(retry.find("&gt;http://v/a.m3u8?a=1&amp;amp;b=2&lt;/res&gt;"), std::string::npos);
}

TEST(CastToDeviceTest, FindsTheFirstAvTransportOfAnyVersionAndNamesItsOwnType) {
  // The renderer serves both versions, but the record decides which is used. Its first AVTransport
  // is version 2 at "first", with no leading slash, which resolves to /first.
  FakeRenderer renderer({.services = {kRendering, {kAvt2, "/first"}, {kAvt1, "/second"}}});
  RegistryFixture devices;
  int index = devices.Add(renderer.BaseUrl(), {kRendering, {"urn:schemas-upnp-org:service:ConnectionManager:1", "/cm"},
                                               {kAvt2, "first"}, {kAvt1, "/second"}});
  ASSERT_TRUE(CastToDevice("http://v/a.mp4", index, devices.Registry(), "T").ok);
  auto requests = renderer.SoapRequests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.target, "/first");
    // The SOAPAction header must start with the version 2 type, so the action is named by the
    // service found, not by a fixed version.
    EXPECT_EQ(r.Header("SOAPAction").rfind(std::string("\"") + kAvt2 + "#", 0), 0u);
    EXPECT_NE(r.body.find(std::string("xmlns:u=\"") + kAvt2 + "\""), std::string::npos);
  }
}

TEST(CastToDeviceTest, NoAvTransportAndNoRecordSendNothing) {
  FakeRenderer renderer({.services = {kRendering}});
  RegistryFixture devices;
  int index = devices.Add(renderer.BaseUrl(), {kRendering});
  // A record without any AVTransport service yields the Gbk message for an unsupported device,
  // with no request sent.
  EXPECT_EQ(CastToDevice("http://v/a.mp4", index, devices.Registry(), "T").reason, Gbk("设备不支持播放控制"));
  // A device that a Refresh removed between choosing and casting.
  EXPECT_EQ(CastToDevice("http://v/a.mp4", 7, devices.Registry(), "T").reason, Gbk("设备已不在列表中"));
  // One chosen before a Refresh whose index another device has now.
  FakeRenderer other({.services = {{kAvt1, "/c"}}});
  const int replaced = devices.Add(other.BaseUrl(), {{kAvt1, "/c"}});
  // A generation one below the current one marks the index as chosen before the last Add. The cast
  // is refused even though a device now sits at that index.
  const std::uint64_t before = devices.Registry().Generation() - 1;
  EXPECT_EQ(CastToDevice("http://v/a.mp4", replaced, devices.Registry(), "T", {}, &before).reason, Gbk("设备已不在列表中"));
  // None of the three refusals above may reach either server.
  EXPECT_EQ(other.Server().RequestCount(), 0u);
  EXPECT_EQ(renderer.Server().RequestCount(), 0u);
}

// The user's address goes to the device's own host and nowhere else: not to a control URL
// that names another host, and not where a redirect from the control URL points.
TEST(CastToDeviceTest, NothingIsSentAnywhereButTheHostTheDescriptionCameFrom) {
  test::RecordingServer elsewhere("127.0.0.2");
  elsewhere.SetFallback([](const test::RecordedRequest&) { return CannedResponse{.body = test::SoapOkBody("Play", kAvt1)}; });
  test::RecordingServer decoy;  // another service on the device's host, loopback
  decoy.SetFallback([](const test::RecordedRequest&) { return CannedResponse{.body = test::SoapOkBody("Play", kAvt1)}; });
  test::RecordingServer device;
  // Both redirecting paths must be asked, since they are on the device's host, but neither
  // redirect may be followed.
  device.Serve("/to-loopback", CannedResponse{.status = 302, .reason = "Found", .headers = {{"Location", decoy.Url("/admin?reboot=1")}}});
  device.Serve("/to-elsewhere", CannedResponse{.status = 307, .reason = "Temporary Redirect",
                                               .headers = {{"Location", elsewhere.Url("/AVTransport/control")}}});
  struct Case {
    const char* name;
    std::string base, controlUrl;
    bool answered;  // the device itself was asked
  };
  const Case cases[] = {
      {"a control URL on another host", device.Url(""), elsewhere.Url("/AVTransport/control"), false},
      {"a control URL on another host without a scheme", device.Url(""), "//127.0.0.2:" + std::to_string(elsewhere.Port()) + "/c", false},
      {"a base on another host", elsewhere.Url(""), "/AVTransport/control", false},
      {"a control URL that redirects to loopback", device.Url(""), "/to-loopback", true},
      {"a control URL that redirects to another host", device.Url(""), "/to-elsewhere", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.ClearRequests();
    test::OwnedRegistry owned;
    // The record is built by hand so that url, the base, and location can differ. Requests may
    // only reach the host that location names, which is why a base on another host sends nothing.
    KeyValueTable record = KeyValueTable::FromArguments({"uuid", "u", "name", "TV", "url", c.base,
                                                         "location", device.Url("/description.xml")});
    ValueList services;
    services.Append(KeyValueTable::FromArguments({"serviceType", kAvt1, "controlURL", c.controlUrl}));
    record.Set("service", services);
    owned.devices.Append(record);
    const CastOutcome outcome = CastToDevice("http://v/a.mp4", 1, owned.View(), "T");
    // Every row fails: either nothing is sent, or the redirect is refused rather than followed.
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(elsewhere.RequestCount(), 0u);
    EXPECT_EQ(decoy.RequestCount(), 0u);
    EXPECT_EQ(device.RequestCount() > 0, c.answered);
  }
}

TEST(CastToDeviceTest, ASilentOrUnreachableRendererIsReportedAndAbortEndsTheWait) {
  test::RecordingServer silent;
  silent.Serve("/c", CannedResponse{.silent = true});
  RegistryFixture devices;
  int quiet = devices.Add(silent.Url(""), {{kAvt1, "/c"}});
  int gone = devices.Add("http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()), {{kAvt1, "/c"}});
  const std::string noAnswer = Gbk("设备无响应");
  // The silent server never answers, so a 300 ms timeout keeps this fast. The unused port below
  // fails to connect, and both end with the same Gbk message.
  EXPECT_EQ(CastToDevice("http://v/a.mp4", quiet, devices.Registry(), "T", {.timeoutMs = 300}).reason, noAnswer);
  EXPECT_EQ(CastToDevice("http://v/a.mp4", gone, devices.Registry(), "T").reason, noAnswer);

  // Shutdown while the renderer sits on the request: the cast ends at once, not after the
  // 15 s the renderer is given.
  AbortSignal abort;
  const std::size_t asked = silent.RequestCount();
  // The aborter waits until the silent server has recorded a new request, so the abort lands while
  // the cast is waiting on it.
  std::thread aborter([&] {
    test::WaitFor([&] { return silent.RequestCount() > asked; }, 10000);
    abort.Abort();
  });
  auto start = std::chrono::steady_clock::now();
  CastOutcome outcome = CastToDevice("http://v/a.mp4", quiet, devices.Registry(), "T", {.abort = &abort});
  aborter.join();
  EXPECT_FALSE(outcome.ok);
  // Seven seconds leaves room for slow machines but still fails if the cast waited out its own
  // timeout.
  EXPECT_LT(SecondsSince(start), 7.0);
  silent.Stop();
}

TEST(CastToDeviceTest, AnAnswerThatNeverEndsIsNoAnswer) {
  test::RecordingServer server;
  // The body repeats up to 4 GiB (4 << 30 bytes), so the cast must give up at its 1000 ms timeout
  // rather than read it all; the 10 s bound checks that.
  server.Serve("/c", CannedResponse{.body = "<s:Envelope>", .delayMs = 0, .repeatBodyTo = std::size_t{4} << 30});
  RegistryFixture devices;
  int index = devices.Add(server.Url(""), {{kAvt1, "/c"}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CastToDevice("http://v/a.mp4", index, devices.Registry(), "T", {.timeoutMs = 1000}).reason, Gbk("设备无响应"));
  EXPECT_LT(SecondsSince(start), 10.0);
  server.Stop();
}

TEST(CastMessageTest, TheTitleWhenDoneTheReasonWhenNot) {
  // On success, a non-empty title is put in front of the done message, and an empty title leaves
  // the message alone. On failure, the reason follows the failure prefix and the title is not
  // used.
  EXPECT_EQ(CastMessage(Gbk("片名"), {true, ""}), Gbk("片名投屏完成"));
  EXPECT_EQ(CastMessage("", {true, ""}), Gbk("投屏完成"));
  EXPECT_EQ(CastMessage(Gbk("片名"), {false, "716 Resource not found"}), Gbk("投屏失败：716 Resource not found"));
}

}  // namespace
}  // namespace mm
