/*
 * Tests the handling of one SSDP answer: HandleAnnouncement runs on the calling thread, fetches
 * the description at LOCATION, decides whether it describes a renderer and appends one record to
 * the registry, calling back with its 1-based index. The cases cover which datagrams and
 * descriptions add nothing, how an already known uuid or location is skipped without a fetch,
 * which description forms count as renderers and which services are kept by host. Limits are also
 * covered: unexpanded entities, at most 32 services, timeouts, huge bodies and an abort signal.
 * BaseUrl and UuidFromUsn are tested on their own.
 */
#include "cast/device_description.h"

#include <gtest/gtest.h>

#include <chrono>

#include "cast/discovery.h"
#include "http/abort_signal.h"
#include "support/fake_renderer.h"
#include "support/owned_registry.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

using test::SecondsSince;

using test::CannedResponse;
using test::FakeDescription;
using test::RecordingServer;
using test::FakeService;

const FakeService kAvTransport{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"};
// Unlike kAvTransport it carries a serviceId, which shows up as a key of its record entry.
const FakeService kRendering{"urn:schemas-upnp-org:service:RenderingControl:1", "/RenderingControl/control",
                             "urn:upnp-org:serviceId:RenderingControl"};

// The tests read the registry right after each call, so no lock guards added_.
class AnnouncementTest : public ::testing::Test {
 protected:
  test::OwnedRegistry registry_;
  ValueList& devices_ = registry_.devices;
  std::vector<int> added_;
  DeviceAddedCallback callback_ = [this](int index) { added_.push_back(index); };
  // No abort signal is set; only the last test supplies one.
  AnnouncementContext Context(long timeoutMs = 5000) {
    return AnnouncementContext{.registry = registry_.View(), .onDeviceAdded = &callback_,
                               .fetchTimeoutMs = timeoutMs};
  }
  void Announce(const std::string& location, const std::string& usn, long timeoutMs = 5000) {
    HandleAnnouncement(test::SsdpAnswer(location, usn), "127.0.0.1", Context(timeoutMs));
  }
};

TEST_F(AnnouncementTest, ADlnaRendererBecomesOneRecordWithItsServicesInOrder) {
  RecordingServer server;
  server.Serve("/description.xml",
               CannedResponse{.body = test::DescriptionXml({.friendlyName = "客厅电视", .services = {kRendering, kAvTransport}})});
  Announce(server.Url("/description.xml"), "uuid:abcd::upnp:rootdevice");

  // The first record gets index 1, and the callback is told that index.
  ASSERT_EQ(devices_.Count(), 1);
  EXPECT_EQ(added_, std::vector<int>{1});
  KeyValueTable record;
  ASSERT_TRUE(devices_.CopyOut(1, record));
  // Keys come in this fixed order.
  EXPECT_EQ(record.Keys(), (std::vector<std::string>{"uuid", "name", "url", "service", "location", "controlBase"}));
  EXPECT_EQ(record.GetText("uuid"), "abcd");
  EXPECT_EQ(record.GetText("name"), Gbk("客厅电视"));  // UTF-8 in the description
  // url is the location cut to scheme, host and port, while controlBase keeps the full location.
  EXPECT_EQ(record.GetText("url"), server.Url(""));
  EXPECT_EQ(record.GetText("location"), server.Url("/description.xml"));
  EXPECT_EQ(record.GetText("controlBase"), server.Url("/description.xml"));
  // Services stay in document order: RenderingControl first, as written.
  EXPECT_EQ(record.ListCount("service"), 2);
  EXPECT_EQ(record.GetPathText("//service[1].serviceType"), kRendering.serviceType);
  EXPECT_EQ(record.GetPathText("//service[2].controlURL"), "/AVTransport/control");
  // List positions count from 1, like record indices.
  const Value* first = record.Get("service")->List()->At(1);
  EXPECT_EQ(first->Table()->Keys(), (std::vector<std::string>{"serviceId", "SCPDURL", "serviceType", "controlURL"}));
}

TEST_F(AnnouncementTest, DatagramsThatDescribeNoNewRendererAddNothing) {
  RecordingServer server;
  server.Serve("/dlna.xml", CannedResponse{.body = test::DescriptionXml({.services = {kAvTransport}})});
  server.Serve("/plain.xml", CannedResponse{.body = test::DescriptionXml({.dlnaDoc = "", .services = {kRendering}})});
  server.Serve("/other-ns.xml", CannedResponse{.body =
      "<root xmlns:dlna=\"urn:example:not-dlna\"><device><dlna:X_DLNADOC>DMR-1.50</dlna:X_DLNADOC></device></root>"});
  server.Serve("/error.xml", CannedResponse{.status = 500, .reason = "Internal Server Error",
                                            .body = test::DescriptionXml({.services = {kAvTransport}})});
  server.Serve("/empty-doc.xml", CannedResponse{.body = test::DescriptionXml({.dlnaDoc = " ", .services = {}})});
  server.Serve("/not-xml", CannedResponse{.body = "<html><body>It works"});
  struct Case {
    const char* name;
    std::string message;
    int fetches;
  };
  // fetches of 0 mean the datagram was refused before any request reached this server; 1 means the
  // description was fetched and then rejected.
  const Case cases[] = {
      {"no LOCATION (our own search, a byebye)", std::string(MSearchText), 0},
      {"USN without a second colon", test::SsdpAnswer(server.Url("/dlna.xml"), "uuid:abcd"), 0},
      {"USN with nothing between the colons", test::SsdpAnswer(server.Url("/dlna.xml"), "uuid::x"), 0},
      {"no USN at all", "HTTP/1.1 200 OK\r\nLOCATION: " + server.Url("/dlna.xml") + "\r\n", 0},
      {"no X_DLNADOC and no AVTransport", test::SsdpAnswer(server.Url("/plain.xml"), "uuid:p::x"), 1},
      {"X_DLNADOC in another namespace", test::SsdpAnswer(server.Url("/other-ns.xml"), "uuid:o::x"), 1},
      {"a description with an error status", test::SsdpAnswer(server.Url("/error.xml"), "uuid:r::x"), 1},
      {"X_DLNADOC of blanks", test::SsdpAnswer(server.Url("/empty-doc.xml"), "uuid:e::x"), 1},
      {"an error page", test::SsdpAnswer(server.Url("/not-xml"), "uuid:n::x"), 1},
      {"a LOCATION that is not http", test::SsdpAnswer("file:///etc/hostname", "uuid:f::x"), 0},
      {"nobody listens at LOCATION", test::SsdpAnswer("http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/d.xml", "uuid:u::x"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per case makes the request count belong to this case alone.
    server.ClearRequests();
    HandleAnnouncement(c.message, "127.0.0.1", Context());
    EXPECT_EQ(static_cast<int>(server.RequestCount()), c.fetches);
  }
  EXPECT_EQ(devices_.Count(), 0);
  EXPECT_TRUE(added_.empty());
}

TEST_F(AnnouncementTest, EntityDeclarationsInADescriptionAreNeverExpanded) {
  RecordingServer server;
  std::string entities = "<!ENTITY a \"aaaaaaaaaa\">";
  // a is 10 characters and each next letter holds ten of the one before, so b is 100 and i is
  // 10^9; j2 would be 3 × 10^9.
  for (char c = 'b'; c <= 'i'; ++c) {  // each one ten of the one before: a billion a's in the end
    std::string tenOfPrevious;
    for (int k = 0; k < 10; ++k) tenOfPrevious += std::string("&") + static_cast<char>(c - 1) + ";";
    entities += std::string("<!ENTITY ") + c + " \"" + tenOfPrevious + "\">";
  }
  server.Serve("/d.xml", CannedResponse{.body =
      "<?xml version=\"1.0\"?><!DOCTYPE root [" + entities + "<!ENTITY j2 \"&i;&i;&i;\">]>"
      "<root xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\"><device><friendlyName>&j2;</friendlyName>"
      "<dlna:X_DLNADOC>DMR-1.50</dlna:X_DLNADOC></device></root>"});
  Announce(server.Url("/d.xml"), "uuid:t::x");
  ASSERT_EQ(devices_.Count(), 1);
  // The reference stays as literal text and the device is still listed through its X_DLNADOC.
  EXPECT_EQ(devices_.GetText(1, "name"), "&j2;");
}

TEST_F(AnnouncementTest, AKnownDeviceIsNeitherFetchedAgainNorAdded) {
  RecordingServer server;
  server.Serve("/d.xml", CannedResponse{.body = test::DescriptionXml({.services = {kAvTransport}})});
  server.Serve("/e.xml", CannedResponse{.body = test::DescriptionXml({.friendlyName = "Other", .services = {kAvTransport}})});
  // Five announcements but only two fetches: the known uuid under another USN suffix or a moved
  // location is skipped, and so is the known location under an embedded device's uuid.
  Announce(server.Url("/d.xml"), "uuid:same::upnp:rootdevice");
  Announce(server.Url("/e.xml"), "uuid:other::upnp:rootdevice");
  Announce(server.Url("/d.xml"), "uuid:same::urn:schemas-upnp-org:device:MediaRenderer:1");
  Announce(server.Url("/d.xml?moved"), "uuid:same::upnp:rootdevice");
  // An embedded device's announcement: the same description under another uuid.
  Announce(server.Url("/d.xml"), "uuid:embedded::urn:schemas-upnp-org:device:MediaRenderer:1");
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(devices_.Count(), 2);
  // Only the two real devices were added, as records 1 and 2.
  EXPECT_EQ(added_, (std::vector<int>{1, 2}));
  EXPECT_EQ(devices_.GetText(1, "uuid"), "same");
  EXPECT_EQ(devices_.GetText(2, "uuid"), "other");
}

TEST_F(AnnouncementTest, RenderersDescribedTheOtherCommonWaysAreListed) {
  const FakeService kMediaServer{"urn:schemas-upnp-org:service:ContentDirectory:1", "/cd", "urn:upnp-org:serviceId:ContentDirectory"};
  const FakeService kAvt2{"urn:schemas-upnp-org:service:AVTransport:2", "upnp/control/AVTransport1"};
  struct Case {
    const char* name;
    FakeDescription description;
    // A media server that declares DLNA is still listed, just with no AVTransport entry.
    int avTransportAt;  // 0: listed without one
    std::string controlUrl;
  };
  const Case cases[] = {
      {"X_DLNADOC under another prefix", {.services = {kRendering, kAvTransport}, .dlnaPrefix = "d"}, 2, "/AVTransport/control"},
      {"X_DLNADOC in the default namespace", {.services = {kAvTransport}, .dlnaPrefix = ""}, 1, "/AVTransport/control"},
      {"AVTransport without any DLNA declaration", {.dlnaDoc = "", .services = {kRendering, kAvt2}}, 2, kAvt2.controlUrl},
      {"a renderer embedded in another device", {.dlnaDoc = "", .services = {kMediaServer}, .embeddedRendererServices = {kRendering, kAvTransport}},
       3, "/AVTransport/control"},
      {"a media server that declares DLNA", {.services = {kMediaServer}}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices_.Clear();
    RecordingServer server;
    server.Serve("/d.xml", CannedResponse{.body = test::DescriptionXml(c.description)});
    Announce(server.Url("/d.xml"), "uuid:r::upnp:rootdevice");
    ASSERT_EQ(devices_.Count(), 1);
    KeyValueTable record;
    devices_.CopyOut(1, record);
    // Even when the renderer is embedded, the name comes from the root device.
    EXPECT_EQ(record.GetText("name"), c.description.friendlyName) << "the root's name";
    if (c.avTransportAt == 0) continue;
    const std::string entry = "//service[" + std::to_string(c.avTransportAt) + "]";
    EXPECT_EQ(record.GetPathText(entry + ".controlURL"), c.controlUrl);
    // A prefix test, so any AVTransport version passes.
    EXPECT_EQ(record.GetPathText(entry + ".serviceType").rfind("urn:schemas-upnp-org:service:AVTransport:", 0), 0u);
  }
}

// Requests go to the description's own host, on any port: a service elsewhere is left out of
// the record, and a device whose only AVTransport is elsewhere is not listed at all.
TEST_F(AnnouncementTest, OnlyServicesOnTheDescriptionsHostAreKept) {
  const std::string elsewhere = "http://127.0.0.2:8080";
  const std::string otherPort = "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort());
  struct Case {
    const char* name;
    FakeDescription description;
    int services;  // in the record; -1: not listed
  };
  // The count is how many services the record keeps, and the last of them is AVTransport in every
  // listed case.
  const Case cases[] = {
      {"a rendering control elsewhere beside AVTransport at home",
       {.services = {{kRendering.serviceType, elsewhere + "/rc"}, kAvTransport}}, 1},
      {"URLBase on the same host, another port", {.urlBase = otherPort + "/", .services = {kRendering, kAvTransport}}, 2},
      {"a control URL on the same host, another port", {.services = {{kAvTransport.serviceType, otherPort + "/c"}}}, 1},
      {"URLBase on another host", {.urlBase = elsewhere + "/", .services = {kRendering, kAvTransport}}, -1},
      {"the only AVTransport on another host", {.services = {kRendering, {kAvTransport.serviceType, elsewhere + "/c"}}}, -1},
      {"...of an embedded renderer", {.dlnaDoc = "", .embeddedRendererServices = {{kAvTransport.serviceType, elsewhere + "/c"}}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices_.Clear();
    RecordingServer server;
    server.Serve("/d.xml", CannedResponse{.body = test::DescriptionXml(c.description)});
    Announce(server.Url("/d.xml"), "uuid:h::upnp:rootdevice");
    if (c.services < 0) {
      EXPECT_EQ(devices_.Count(), 0);
      continue;
    }
    ASSERT_EQ(devices_.Count(), 1);
    KeyValueTable record;
    devices_.CopyOut(1, record);
    EXPECT_EQ(record.ListCount("service"), c.services);
    EXPECT_EQ(record.GetPathText("//service[" + std::to_string(c.services) + "].serviceType"), kAvTransport.serviceType);
  }
}

// BaseUrl returns URLBase as written, else the location up to its first slash counted from the
// tenth character.
TEST(BaseUrlTest, UrlBaseAsWrittenElseLocationCutFromItsTenthCharacter) {
  struct Case {
    const char* name;
    const char* urlBase;
    const char* location;
    const char* expected;
  };
  const Case cases[] = {
      {"location with a path", "", "http://192.168.1.20:49152/description.xml", "http://192.168.1.20:49152"},
      {"URLBase keeps its slash", "http://192.168.1.20:8080/", "http://192.168.1.20:49152/d.xml", "http://192.168.1.20:8080/"},
      {"no path at all", "", "http://192.168.1.20:49152", "http://192.168.1.20:49152"},
      {"one-letter host: the path's first slash is before character 10", "", "http://h/a/b.xml", "http://h/a"},
      {"short location", "", "http://h/", "http://h/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceDescription description;
    // A URLBase element is written only when the case has one; the bare root still loads.
    std::string doc = std::string("<root>") + (*c.urlBase ? std::string("<URLBase>") + c.urlBase + "</URLBase>" : "") + "</root>";
    ASSERT_TRUE(description.Load(doc));
    EXPECT_EQ(BaseUrl(description, c.location), c.expected);
  }
}

TEST(UuidFromUsnTest, TheTextBetweenTheFirstTwoColons) {
  // The result is empty whenever there is no second colon or nothing lies between the two colons.
  const std::pair<const char*, const char*> cases[] = {
      {"uuid:1234::urn:schemas-upnp-org:device:MediaRenderer:1", "1234"},
      {"uuid:abcd::upnp:rootdevice", "abcd"},
      {"uuid:abcd", ""},
      {"abcd", ""},
      {"", ""},
      {"uuid::", ""},
  };
  for (const auto& [usn, uuid] : cases) EXPECT_EQ(UuidFromUsn(usn), uuid) << usn;
}

// The DLNA declaration alone lists the device, with no services at all.
TEST_F(AnnouncementTest, AnEmptyServiceListStillMakesARecord) {
  RecordingServer server;
  server.Serve("/d.xml", CannedResponse{.body = test::DescriptionXml({.services = {}})});
  Announce(server.Url("/d.xml"), "uuid:e::upnp:rootdevice");
  ASSERT_EQ(devices_.Count(), 1);
  KeyValueTable record;
  devices_.CopyOut(1, record);
  EXPECT_EQ(record.ListCount("service"), 0);
}

TEST_F(AnnouncementTest, OfTenThousandServicesTheFirst32AreRead) {
  RecordingServer server;
  std::string services;
  // AVTransport comes first so that it lies within the services that are kept.
  services += "<service><serviceType>" + kAvTransport.serviceType + "</serviceType><controlURL>/c</controlURL></service>";
  for (int i = 1; i < 10000; ++i) services += "<service><serviceType>t" + std::to_string(i) + "</serviceType></service>";
  server.Serve("/d.xml", CannedResponse{.body = "<root xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\"><device>"
                                                "<dlna:X_DLNADOC>DMR-1.50</dlna:X_DLNADOC><serviceList>" +
                                                services + "</serviceList></device></root>"});
  Announce(server.Url("/d.xml"), "uuid:many::upnp:rootdevice");
  ASSERT_EQ(devices_.Count(), 1);
  KeyValueTable record;
  devices_.CopyOut(1, record);
  EXPECT_EQ(record.ListCount("service"), kMaxDescriptionServices);
  // With AVTransport at position 1, position 32 holds t31.
  EXPECT_EQ(record.GetPathText("//service[32].serviceType"), "t31");
}

TEST_F(AnnouncementTest, SlowHugeAndAbortedDescriptionsAreDropped) {
  RecordingServer server;
  server.Serve("/silent.xml", CannedResponse{.silent = true});
  // "<root>" repeated to 100 MiB, an unterminated document far beyond any reasonable description.
  server.Serve("/huge.xml", CannedResponse{.body = "<root>", .repeatBodyTo = std::size_t{100} << 20});
  server.Serve("/ok.xml", CannedResponse{.body = test::DescriptionXml({.services = {kAvTransport}})});

  auto start = std::chrono::steady_clock::now();
  Announce(server.Url("/silent.xml"), "uuid:s::x", 300);
  Announce(server.Url("/huge.xml"), "uuid:h::x");
  EXPECT_EQ(devices_.Count(), 0);

  AbortSignal abort;
  // Aborted before the call, so even the valid ok.xml adds nothing.
  abort.Abort();
  AnnouncementContext aborted = Context();
  aborted.abort = &abort;
  HandleAnnouncement(test::SsdpAnswer(server.Url("/ok.xml"), "uuid:a::x"), "127.0.0.1", aborted);
  EXPECT_EQ(devices_.Count(), 0);
  // The silent fetch ends at its 300 ms timeout and the huge body ends early, so the whole
  // sequence stays far below the bound.
  EXPECT_LT(SecondsSince(start), 30.0);

  // The same valid description is listed once no abort is set.
  Announce(server.Url("/ok.xml"), "uuid:ok::x");
  EXPECT_EQ(devices_.Count(), 1);
  server.Stop();
}

}  // namespace
}  // namespace mm
