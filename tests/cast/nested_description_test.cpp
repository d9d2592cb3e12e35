// Descriptions nested far deeper than any device writes them, served by a device on loopback and
// read by the real description pool: such a device is no renderer, and the devices after it
// are still listed.
#include "cast/description_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/abort_signal.h"
#include "support/fake_renderer.h"
#include "support/nested_text.h"
#include "support/owned_registry.h"
#include "support/recording_server.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

using test::CannedResponse;
using test::DescriptionXml;
using test::FakeService;
using test::Nested;

const FakeService kAvTransport{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"};

// The description of `device` with `inside` placed in its root device, after its own elements.
std::string WithInRootDevice(const test::FakeDescription& device, const std::string& inside) {
  std::string xml = DescriptionXml(device);
  xml.insert(xml.rfind("</device>"), inside);
  return xml;
}

// Embedded devices, each in the one before, around `inner`.
std::string EmbeddedChain(int levels, const std::string& inner = "") {
  return Nested(levels, inner, "<deviceList><device>", "</device></deviceList>");
}

TEST(NestedDescriptionTest, ADescriptionNestedPastTheLimitIsNoRenderer) {
  struct Case {
    const char* name;
    std::string description;
    std::string listedAs;  // UTF-8; empty: not listed
  };
  const Case cases[] = {
      {"80000 elements in friendlyName",
       DescriptionXml({.friendlyName = Nested(80000), .services = {kAvTransport}}), ""},
      {"80000 elements in X_DLNADOC", DescriptionXml({.dlnaDoc = Nested(80000)}), ""},
      {"80000 elements in a control URL",
       DescriptionXml({.services = {{kAvTransport.serviceType, Nested(80000, "/AVTransport/control")}}}), ""},
      {"20000 embedded devices, each in the one before",
       WithInRootDevice({.dlnaDoc = "", .services = {kAvTransport}}, EmbeddedChain(20000)), ""},
      {"20000 embedded devices declaring DLNA at the bottom",
       WithInRootDevice({.dlnaDoc = ""},
                        EmbeddedChain(20000, "<X_DLNADOC xmlns=\"urn:schemas-dlna-org:device-1-0\">DMR-1.50</X_DLNADOC>")),
       ""},
      // Nesting that real documents never reach, yet well inside the limit, reads as usual.
      {"100 elements in friendlyName",
       DescriptionXml({.friendlyName = Nested(100, "客厅"), .services = {kAvTransport}}), "客厅"},
  };
  test::RecordingServer server;
  server.Serve("/good.xml", CannedResponse{.body = DescriptionXml({.services = {kAvTransport}})});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    server.Serve("/case" + std::to_string(i) + ".xml", CannedResponse{.body = cases[i].description});
  }
  test::OwnedRegistry registry;
  AbortSignal abort;
  std::mutex order;
  // One fetcher: the descriptions are read in the order they were announced, so once the last,
  // good device is listed every nested one has been read.
  DescriptionPool pool(AnnouncementContext{.registry = registry.View(), .abort = &abort, .addOrder = &order},
                       {.fetchers = 1});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(pool.Submit(test::SsdpAnswer(server.Url("/case" + std::to_string(i) + ".xml"),
                                             "uuid:case" + std::to_string(i) + "::x"),
                            "127.0.0.1"));
  }
  ASSERT_TRUE(pool.Submit(test::SsdpAnswer(server.Url("/good.xml"), "uuid:good::x"), "127.0.0.1"));
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (!c.listedAs.empty()) expected.push_back(Gbk(c.listedAs));
  }
  expected.push_back("Living room");
  ASSERT_TRUE(test::WaitFor([&] { return registry.Count() == static_cast<int>(expected.size()); }, 20000));
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(registry.Name(static_cast<int>(i) + 1), expected[i]);
  abort.Abort();
  pool.Stop();
  server.Stop();
}

}  // namespace
}  // namespace mm
