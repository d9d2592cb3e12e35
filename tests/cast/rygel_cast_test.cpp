// Discovery and Cast against Rygel's playbin renderer, on before the program starts as a TV
// usually is: the program's search finds it (its own start-up announcements are long over),
// lists it by its friendly name, finds it again after Refresh, and after a cast Rygel reports
// our address as the one it plays; an address it cannot decode is told as a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cast/av_transport.h"
#include "cast/cast_session.h"
#include "cast/discovery.h"
#include "cast/multicast_socket.h"
#include "peers/media_info.h"
#include "peers/rygel_renderer.h"
#include "support/memory_form.h"
#include "support/owned_registry.h"
#include "support/recording_server.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

using test::WaitFor;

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

  // A listener on the SSDP port tells when Rygel has announced itself and then fallen quiet.
  test::SsdpPeer listener(1900, "", "");
  listener.SetAnswering(false);
  test::RygelRenderer rygel("客厅 Rygel");
  ASSERT_TRUE(rygel.Started());
  ASSERT_TRUE(WaitFor([&] { return listener.NotifiesHeard() > 0; }, 30000)) << rygel.Log();
  ASSERT_TRUE(WaitFor([&] { return test::SecondsSince(listener.LastNotifyAt()) > 3.0; }, 30000)) << rygel.Log();

  test::MemoryForm form;
  test::OwnedRegistry owned;
  const DeviceRegistry registry = owned.View();
  MulticastSocket listen, search;
  Discovery discovery(form, registry, listen, search);  // the real SSDP port and group
  // This thread is the window thread: the device box fills when it runs what was posted.
  auto listedWithin = [&](double seconds) {
    return WaitFor([&] {
      form.RunPostedTasks();
      return form.组合框2().ItemCount() > 0;
    }, static_cast<int>(seconds * 1000));
  };
  const int notifiesBefore = listener.NotifiesHeard();
  ASSERT_TRUE(discovery.StartDiscovery([&](int index) { AddDeviceToBox(form, registry, index); }));
  ASSERT_TRUE(listedWithin(6.0)) << rygel.Log();
  EXPECT_EQ(listener.NotifiesHeard(), notifiesBefore) << "found through an announcement, not the search";
  EXPECT_EQ(form.组合框2().ItemText(0), Gbk("客厅 Rygel"));
  EXPECT_EQ(form.组合框2().CurrentIndex(), 0);

  discovery.RefreshDevices();
  EXPECT_EQ(form.组合框2().ItemCount(), 0);
  ASSERT_TRUE(listedWithin(6.0)) << rygel.Log();
  EXPECT_EQ(form.组合框2().ItemText(0), Gbk("客厅 Rygel"));

  const int index = form.组合框2().ItemValue(0);
  KeyValueTable record;
  ASSERT_TRUE(registry.CopyRecord(index, record));
  ASSERT_GT(AvTransportEntry(record), 0) << record.ToJson();

  CastOutcome outcome = CastToDevice(address, index, registry, Gbk("片名"));
  EXPECT_TRUE(outcome.ok) << outcome.reason << "\n" << rygel.Log();
  EXPECT_EQ(test::PlayingAddress(record), address);

  // It takes the address and Play, but the bytes are no film: it never plays, and a cast that
  // waits to see it play says so instead of "投屏完成".
  RendererEndpoints endpoints;
  ASSERT_TRUE(ReadRendererEndpoints(record, endpoints));
  RendererControl control(endpoints, {});
  // It answers every Play after a failed playback with 701 until it is stopped: the cast
  // stops it by itself rather than failing on 701.
  AbortSignal never;
  const CastResult result = CastAndConfirm(control, record, {.address = address, .title = Gbk("片名")}, {}, never);
  EXPECT_FALSE(result.ok) << rygel.Log();
  EXPECT_EQ(result.message, Gbk("投屏失败：设备未能播放这个地址"));
  discovery.Stop();
}

}  // namespace
}  // namespace mm
