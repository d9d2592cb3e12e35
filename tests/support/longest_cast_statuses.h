#pragma once
// The longest statuses the cast bar shows, worded by the bar itself: a two-digit episode, times
// past the hour, the relay's mark, each reason the relay gives for ending a stream, and the
// position a cast went on from or could not. Both windows must show every one of them whole.

#include <string>
#include <vector>

#include "cast/cast_session.h"
#include "program/cast_bar.h"
#include "relay/relay_status.h"
#include "util/encoding.h"

namespace mm::test {

inline std::vector<std::string> LongestCastStatuses() {
  CastStatus playing;
  playing.active = true;
  playing.state = CastState::Playing;
  playing.device = Gbk("客厅电视");
  playing.item = {.address = "http://v/12.m3u8", .title = Gbk("片"), .episode = Gbk("第 12 集")};
  playing.positionS = 5025;
  playing.durationS = 7200;
  std::vector<CastStatus> statuses;
  CastStatus relayed = playing;
  relayed.relayed = true;
  statuses.push_back(relayed);
  for (relay::RelayFailure failure :
       {relay::RelayFailure::SegmentTooLarge, relay::RelayFailure::SegmentUnreachable,
        relay::RelayFailure::DecryptionFailed, relay::RelayFailure::LiveReloadFailed,
        relay::RelayFailure::OriginUnreachable, relay::RelayFailure::KeyUnreachable, relay::RelayFailure::BadKey}) {
    CastStatus cut = relayed;
    cut.state = CastState::Stopped;  // the longest state word a stopped stream gets
    cut.relayNote = relay::StreamStatusText(failure);
    statuses.push_back(cut);
  }
  CastStatus resumed = playing;
  resumed.resumedFromS = 4800;
  statuses.push_back(resumed);
  resumed.relayed = true;
  statuses.push_back(resumed);
  CastStatus unresumed = relayed;
  unresumed.resumeFailedS = 4800;
  statuses.push_back(unresumed);
  std::vector<std::string> texts;
  for (const CastStatus& status : statuses) texts.push_back(CastBarViewOf(status).status);
  return texts;
}

}  // namespace mm::test
