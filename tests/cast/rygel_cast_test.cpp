// Discovery and Cast against Rygel's playbin renderer: the program lists it by its friendly
// name, and after a cast Rygel reports our address as the one it plays.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cast/av_transport.h"
#include "cast/discovery.h"
#include "cast/multicast_socket.h"
#include "peers/rygel_renderer.h"
#include "support/memory_form.h"
#include "support/recording_server.h"
#include "support/wait_for.h"
#include "util/encoding.h"
#include "util/xml_tree.h"

namespace mm {
namespace {


using test::WaitFor;

// The CurrentURI that GetMediaInfo reports.
std::string CurrentUri(const KeyValueTable& record, int serviceIndex) {
  const std::string entry = "//service[" + std::to_string(serviceIndex) + "]";
  KeyValueTable arguments;
  arguments.Set("InstanceID", Value(0LL));
  SoapAnswer answer = InvokeSoapAction(record.GetText("url"), record.GetPathText(entry + ".controlURL"),
                                       record.GetPathText(entry + ".serviceType"), "GetMediaInfo",
                                       arguments.ToJson());
  const std::string body = answer.body;
  const std::string open = "<CurrentURI>", close = "</CurrentURI>";
  std::size_t from = body.find(open), to = body.find(close);
  if (from == std::string::npos || to == std::string::npos) return "(no CurrentURI in: " + body + ")";
  return DecodeXmlEntities(body.substr(from + open.size(), to - from - open.size()));
}

TEST(RygelCastTest, RygelIsListedByNameAndPlaysTheCastAddress) {
  if (!test::RygelRenderer::Installed()) GTEST_SKIP() << "rygel is not installed";

  // Rygel asks for the address (HEAD) before it accepts it: a video answer with DLNA features.
  test::RecordingServer media;
  media.Serve("/film.mp4", test::CannedResponse{
                               .headers = {{"Content-Type", "video/mp4"},
                                           {"contentFeatures.dlna.org",
                                            "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000"}},
                               .body = std::string(4096, '\0')});
  const std::string address = media.Url("/film.mp4?part=1&token=a");

  test::RygelRenderer rygel("客厅 Rygel");
  ASSERT_TRUE(rygel.Started());

  test::MemoryForm form;
  SharedLock lock;
  ValueList devices;
  DeviceRegistry registry{lock, devices};
  MulticastSocket listen, search;
  Discovery discovery(form, registry, listen, search);  // the real SSDP port and group
  ASSERT_TRUE(discovery.StartDiscovery([&](int index) { AddDeviceToBox(form, registry, index); }));
  // Rygel may still be starting when the first round of searches goes out.
  bool listed = WaitFor([&] { return form.组合框2().ItemCount() > 0; }, 4000);
  for (int round = 0; !listed && round < 5; ++round) {
    discovery.RefreshDevices();
    listed = WaitFor([&] { return form.组合框2().ItemCount() > 0; }, 4000);
  }
  ASSERT_TRUE(listed) << rygel.Log();
  EXPECT_EQ(form.组合框2().ItemText(0), Gbk("客厅 Rygel"));
  EXPECT_EQ(form.组合框2().CurrentIndex(), 0);

  const int index = form.组合框2().ItemValue(0);
  KeyValueTable record;
  ASSERT_TRUE(registry.CopyRecord(index, record));
  int avTransport = 0;
  for (int i = 1; i <= record.ListCount("service") && !avTransport; ++i) {
    if (IsAvTransportType(record.GetPathText("//service[" + std::to_string(i) + "].serviceType"))) avTransport = i;
  }
  ASSERT_GT(avTransport, 0) << record.ToJson();

  CastOutcome outcome = CastToDevice(address, index, registry, Gbk("片名"));
  EXPECT_TRUE(outcome.ok) << outcome.reason << "\n" << rygel.Log();
  EXPECT_EQ(CurrentUri(record, avTransport), address);
  discovery.Stop();
}

}  // namespace
}  // namespace mm
