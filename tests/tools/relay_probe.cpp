// A relayed cast to whatever renderer is on, for a run against a real renderer
// (scripts/relay-renderer.sh): discovery finds the first renderer, a relay is started for the
// play address on LOCAL (the adapter that reaches it), its address is cast, and the renderer's
// transport state and position are printed once a second. With SEEK, the stream is then cast
// again from the segment holding SEEK seconds, as the cast bar would, and the position printed
// counts from that segment's start.
//
//   relay_probe ORIGIN LOCAL SECONDS [SEEK]
//   relay_probe ORIGIN session SECONDS [SEEK]
//
// With "session" the program's own cast session decides (the renderer's sink list asked, the
// address relayed or not) and the seek goes through it as from the cast bar; the status it
// keeps is printed, on the playlist's timeline.
//
// Exit 0 when the renderer reported PLAYING with its position advancing.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cast/av_transport.h"
#include "cast/cast_session.h"
#include "cast/relay_route.h"
#include "cast/renderer_control.h"
#include "cast/discovery.h"
#include "cast/multicast_socket.h"
#include "relay/relay_session.h"
#include "support/memory_form.h"
#include "support/owned_registry.h"
#include "util/encoding.h"
#include "util/key_value_table.h"

namespace {

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  std::size_t from = text.find(open);
  if (from == std::string::npos) return {};
  from += open.size();
  std::size_t to = text.find(close, from);
  return to == std::string::npos ? std::string() : text.substr(from, to - from);
}

// An AVTransport query without arguments besides InstanceID.
std::string Ask(const mm::KeyValueTable& record, const std::string& action) {
  const int service = mm::AvTransportEntry(record);
  const std::string entry = "//service[" + std::to_string(service) + "]";
  mm::KeyValueTable arguments;
  arguments.Set("InstanceID", mm::Value(0LL));
  return mm::InvokeSoapAction(mm::ControlBase(record), record.GetPathText(entry + ".controlURL"),
                              record.GetPathText(entry + ".serviceType"), action, arguments.ToJson())
      .body;
}

double Seconds(const std::string& clock) {
  int h = 0, m = 0;
  double s = 0;
  return std::sscanf(clock.c_str(), "%d:%d:%lf", &h, &m, &s) == 3 ? h * 3600 + m * 60 + s : -1;
}

// Prints state and position once a second for `seconds`; true when PLAYING with the
// position advancing.
bool Watch(const mm::KeyValueTable& record, double seconds, double timelineStart) {
  double first = -1, last = -1;
  bool playing = false;
  for (int i = 0; i < static_cast<int>(seconds); ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string state = Between(Ask(record, "GetTransportInfo"), "<CurrentTransportState>", "</CurrentTransportState>");
    std::string position = Between(Ask(record, "GetPositionInfo"), "<RelTime>", "</RelTime>");
    double at = Seconds(position);
    std::printf("  %s %s (timeline %.1f s)\n", state.c_str(), position.c_str(), at < 0 ? -1 : timelineStart + at);
    std::fflush(stdout);
    if (state == "PLAYING" && at >= 0) {
      playing = true;
      if (first < 0) first = at;
      last = at;
    }
  }
  return playing && last > first;
}

// The cast session's status once a second; true when it said PLAYING, relayed, with the
// position advancing past the lowest it showed. Not past the first: right after a seek a
// renderer may still tell the position it had before it took the new address, and the
// session then adds the new segment's start to that for a second.
bool WatchSession(mm::CastSession& session, double seconds) {
  int lowest = -1, last = -1;
  bool relayedPlaying = false;
  for (int i = 0; i < static_cast<int>(seconds); ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const mm::CastStatus s = session.Status();
    std::printf("  %s %s / %s%s\n", mm::AnsiToUtf8(mm::CastStateText(s.state)).c_str(),
                mm::FormatPlayTime(s.positionS).c_str(), mm::FormatPlayTime(s.durationS).c_str(),
                s.relayed ? mm::AnsiToUtf8(mm::Gbk("  经本机中转")).c_str() : "");
    std::fflush(stdout);
    if (s.state == mm::CastState::Playing && s.relayed && s.positionS >= 0) {
      relayedPlaying = true;
      if (lowest < 0 || s.positionS < lowest) lowest = s.positionS;
      last = s.positionS;
    }
  }
  return relayedPlaying && last > lowest;
}

int CastThroughSession(const mm::KeyValueTable& record, const std::string& origin, double seconds,
                       const char* seekArgument) {
  mm::RendererEndpoints endpoints;
  mm::ReadRendererEndpoints(record, endpoints);
  mm::RendererControl control(endpoints, {});
  std::string sink;
  control.GetProtocolInfo(sink);
  std::printf("sink list: %zu bytes, %s\n", sink.size(),
              mm::SinkNamesHls(sink) ? "names an HLS type" : "names no HLS type");
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<mm::CastResult> result;
  mm::CastSession session({.castEnded = [&](const mm::CastJob&, const mm::CastResult& r) {
                            std::lock_guard lock(mutex);
                            result = r;
                            ended.notify_all();
                          }},
                          nullptr);
  session.Cast({.record = record, .item = {.address = origin, .title = mm::Gbk("片名"), .episode = mm::Gbk("第01集")},
                .localNetworkAllowed = true});
  {
    std::unique_lock lock(mutex);
    ended.wait_for(lock, std::chrono::seconds(40), [&] { return result.has_value(); });
  }
  if (!result) return 1;
  std::printf("cast: %s\n", mm::AnsiToUtf8(result->message).c_str());
  bool ok = result->ok && WatchSession(session, seconds);
  if (seekArgument) {
    const int seek = std::stoi(seekArgument);
    std::printf("seek to %d s from the cast bar\n", seek);
    session.Seek(seek);
    ok = WatchSession(session, seconds) && ok;
    ok = session.Status().positionS >= seek - 2 && ok;
  }
  session.Stop();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("after 停止: %s\n", mm::AnsiToUtf8(mm::CastStateText(session.Status().state)).c_str());
  session.Shutdown();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: relay_probe ORIGIN LOCAL SECONDS [SEEK]\n");
    return 2;
  }
  const std::string origin = argv[1], local = argv[2];
  const double seconds = std::stod(argv[3]);
  mm::test::MemoryForm form;
  mm::test::OwnedRegistry owned;
  const mm::DeviceRegistry registry = owned.View();
  mm::MulticastSocket listen, search;
  mm::Discovery discovery(form, registry, listen, search);
  if (!discovery.StartDiscovery([&](int index) { mm::AddDeviceToBox(form, registry, index); })) return 1;
  for (int i = 0; i < 300 && form.组合框2().ItemCount() == 0; ++i) {
    form.RunPostedTasks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (form.组合框2().ItemCount() == 0) {
    std::printf("no renderer\n");
    return 1;
  }
  mm::KeyValueTable record;
  registry.CopyRecord(1, record);
  std::string base = mm::ControlBase(record);
  std::string host = base.substr(base.find("//") + 2);
  host = host.substr(0, host.find_first_of(":/"));
  std::printf("renderer: %s at %s\n", mm::AnsiToUtf8(form.组合框2().ItemText(0)).c_str(), host.c_str());
  if (local == "session") {
    const int status = CastThroughSession(record, origin, seconds, argc > 4 ? argv[4] : nullptr);
    discovery.Stop();
    return status;
  }

  mm::relay::RelaySession relay;
  mm::relay::RelayRequest request;
  request.originUrl = origin;
  request.rendererAddress = host;
  request.localAddress = local;
  request.localNetworkAllowed = true;  // the origin is the one its user named, often a local one
  mm::relay::RelayFailure failure = relay.Start(request);
  if (failure != mm::relay::RelayFailure::None) {
    std::printf("relay: %s\n", mm::AnsiToUtf8(mm::relay::StatusText(failure)).c_str());
    return 1;
  }
  std::printf("relay: %s\n  %s\n", relay.Offer().url.c_str(), relay.Offer().protocolInfo.c_str());
  mm::CastOutcome outcome = mm::CastToDevice(relay.Offer().url, 1, registry, mm::Gbk("片名"));
  std::printf("cast: %s\n", mm::AnsiToUtf8(mm::CastMessage(mm::Gbk("片名"), outcome)).c_str());
  bool ok = Watch(record, seconds, 0);
  if (argc > 4) {
    const double seek = std::stod(argv[4]);
    const double start = relay.SegmentStartFor(seek);
    std::printf("seek to %.1f s: %s (segment from %.1f s)\n", seek, relay.UrlFrom(seek).c_str(), start);
    outcome = mm::CastToDevice(relay.UrlFrom(seek), 1, registry, mm::Gbk("片名"));
    std::printf("cast: %s\n", mm::AnsiToUtf8(mm::CastMessage(mm::Gbk("片名"), outcome)).c_str());
    ok = Watch(record, seconds, start) && ok;
  }
  std::printf("relay status: \"%s\"\n", mm::AnsiToUtf8(relay.Status()).c_str());
  relay.Stop();
  discovery.Stop();
  return ok ? 0 : 1;
}
