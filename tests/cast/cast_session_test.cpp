// The cast session against a stand-in renderer with a transport state machine: when a cast
// counts as done, what the status says while the renderer plays, pauses, seeks, stops, ends,
// goes on to the next address, is taken over or falls silent, and where an address is kept to
// go on from. The waits are the program's, shortened (a second's poll is 100 ms here).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cast/cast_session.h"
#include "support/stand_in_renderer.h"
#include "support/temporary_directory.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm::test {
namespace {

CastTimings Fast() {
  return {.confirmIntervalMs = 50,
          .neverPlayedMs = 400,
          .transitioningLimitMs = 800,
          .pollIntervalMs = 100,
          .idleAfterStopMs = 500,
          .unansweredPollsForLost = 3,
          .pollTimeoutMs = 300,
          .castTimeoutMs = 2000,
          .queueNextBeforeEndS = 30,
          .nextWithinEndS = 15,
          .resumeNoteMs = 400,
          .playingHoldsMs = 1000,
          .resumeRetryMs = 1500,
          .switchGraceMs = 2000,
          .seekSettleMs = 2000};
}

// Kodi 20's renderer as it behaves: PLAYING at once after Play (never TRANSITIONING) with the
// file open 0.5 s later and Seek refused until then; the old TrackURI and time a moment after a
// switch; the old position a moment after a Seek; a missing file (404) PLAYING for 0.7 s, then
// STOPPED at 0:00; its volume starts at 100.
StandInBehaviour Kodi() {
  return {.volume = 100,
          .opensAfterMs = 500,
          .missingPrefix = "http://127.0.0.1:1/missing",
          .missingPlaysMs = 700,
          .staleTrackMs = 300,
          .staleAfterSeekMs = 400};
}

// The same, every address of the tests missing.
StandInBehaviour KodiWithoutTheFile() {
  StandInBehaviour kodi = Kodi();
  kodi.missingPrefix = "http://127.0.0.1:1/";
  return kodi;
}

CastItem Item(const std::string& address, const std::string& episode = "1") {
  return {.address = address, .title = Gbk("片"), .episode = episode, .episodeIndex = 0};
}

// What the session told, collected from its worker.
class Recorder {
 public:
  CastSessionEvents Events() {
    return {.statusChanged = [this](const CastStatus& s) { Add(statuses_, s); },
            .castEnded = [this](const CastJob&, const CastResult& r) { Add(results_, r); },
            .finished = [this](const CastItem& i) { Add(finished_, i); },
            .advanced = [this](const CastItem& i) { Add(advanced_, i); }};
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    statuses_.clear();
    results_.clear();
    finished_.clear();
    advanced_.clear();
  }
  std::vector<CastStatus> Statuses() { return Copy(statuses_); }
  std::vector<CastResult> Results() { return Copy(results_); }
  std::vector<CastItem> Finished() { return Copy(finished_); }
  std::vector<CastItem> Advanced() { return Copy(advanced_); }
  bool Saw(CastState state) {
    for (const CastStatus& s : Statuses()) {
      if (s.state == state) return true;
    }
    return false;
  }

 private:
  template <class T>
  void Add(std::vector<T>& to, const T& value) {
    std::lock_guard lock(mutex_);
    to.push_back(value);
  }
  template <class T>
  std::vector<T> Copy(const std::vector<T>& from) {
    std::lock_guard lock(mutex_);
    return from;
  }
  std::mutex mutex_;
  std::vector<CastStatus> statuses_;
  std::vector<CastResult> results_;
  std::vector<CastItem> finished_, advanced_;
};

class CastSessionTest : public ::testing::Test {
 protected:
  void Start(StandInBehaviour behaviour, std::optional<CastItem> next = std::nullopt,
             const std::string& address = "http://127.0.0.1:1/a.mp4") {
    tv_ = std::make_unique<StandInRenderer>(behaviour, "TV");
    session_ = std::make_unique<CastSession>(recorder_.Events(), resume_, Fast());
    // The addresses stand for a site at home (from afar the relay would refuse them and say so).
    session_->Cast({.record = tv_->Record(), .item = Item(address), .next = std::move(next), .localNetworkAllowed = true});
  }
  // The cast step's outcome, once it is there.
  CastResult Result() {
    EXPECT_TRUE(WaitFor([&] { return !recorder_.Results().empty(); }, 10000));
    return recorder_.Results().empty() ? CastResult{} : recorder_.Results().front();
  }
  bool WaitForStatus(const std::function<bool(const CastStatus&)>& holds, int limitMs = 5000) {
    return WaitFor([&] { return holds(session_->Status()); }, limitMs);
  }
  bool WaitForState(CastState state, int limitMs = 5000) {
    return WaitForStatus([&](const CastStatus& s) { return s.state == state; }, limitMs);
  }

  TemporaryDirectory folder_;
  std::shared_ptr<ResumeStore> resume_ = std::make_shared<ResumeStore>(folder_.Path() / "resume.txt");
  Recorder recorder_;
  std::unique_ptr<StandInRenderer> tv_;
  std::unique_ptr<CastSession> session_;
};

// When a cast counts as done: Play accepted is not enough, the renderer must play.
TEST_F(CastSessionTest, ACastIsDoneOnlyWhenTheRendererPlays) {
  struct Row {
    const char* name;
    StandInBehaviour behaviour;
    bool ok, buffering;
    CastState state;  // the status right after the cast step
  };
  const Row rows[] = {
      {"plays at once", {}, true, false, CastState::Playing},
      {"loads a moment, then plays", {.transitioningMs = 200}, true, false, CastState::Playing},
      {"never plays", {.neverPlays = true}, false, false, CastState::Idle},
      {"loads, then gives up", {.transitioningMs = 200, .failsAfterLoading = true}, false, false, CastState::Idle},
      {"loads longer than we wait (25 s against 20)", {.transitioningMs = 1000 * 25 / 20}, true, true,
       CastState::Buffering},
      {"refuses to tell its state", {.refusesTransportInfo = true}, true, false, CastState::Playing},
      {"Kodi: PLAYING at once, the file open 0.5 s later", Kodi(), true, false, CastState::Playing},
      {"Kodi: a missing file PLAYING for 0.7 s, then STOPPED at 0:00", KodiWithoutTheFile(), false, false,
       CastState::Idle},
      {"PLAYING that lasts without ever showing the file open", {.opensAfterMs = 60000}, true, false,
       CastState::Playing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recorder_.Clear();
    Start(row.behaviour);
    const CastResult result = Result();
    EXPECT_EQ(result.ok, row.ok);
    EXPECT_EQ(result.buffering, row.buffering);
    EXPECT_EQ(result.message, row.ok ? Gbk("片投屏完成") : Gbk("投屏失败：设备未能播放这个地址"));
    EXPECT_EQ(session_->Status().state, row.state);
    EXPECT_EQ(session_->Status().active, row.ok);
    if (row.buffering) {
      // It plays in the end, and the status follows.
      EXPECT_TRUE(WaitForState(CastState::Playing));
    }
    session_.reset();
  }
}

TEST_F(CastSessionTest, FailuresOfTheCastItselfAreToldAsBefore) {
  tv_ = std::make_unique<StandInRenderer>(StandInBehaviour{}, "TV");
  tv_->Fake().Script("SetAVTransportURI", {CannedResponse{.status = 500, .body = SoapFaultBody(716, "Resource not found")}});
  tv_->Fake().Script("SetAVTransportURI", {CannedResponse{.status = 500, .body = SoapFaultBody(716, "Resource not found")}});
  session_ = std::make_unique<CastSession>(recorder_.Events(), resume_, Fast());
  session_->Cast({.record = tv_->Record(), .item = Item("http://127.0.0.1:1/a.mp4"), .localNetworkAllowed = true});
  EXPECT_EQ(Result().message, Gbk("投屏失败：716 Resource not found"));
  EXPECT_FALSE(session_->Status().active);
}

TEST_F(CastSessionTest, TheControlsReachTheRendererAndTheStatusFollowsIt) {
  Start({.durationS = 600});
  ASSERT_TRUE(Result().ok);
  ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.durationS == 600 && s.positionS >= 0; }));
  CastStatus playing = session_->Status();
  EXPECT_EQ(playing.device, "TV");
  EXPECT_TRUE(playing.canSeek);
  EXPECT_TRUE(playing.hasVolume);
  EXPECT_EQ(playing.volume, 30);

  session_->PlayPause();
  ASSERT_TRUE(WaitForState(CastState::Paused));
  EXPECT_EQ(tv_->State(), "PAUSED_PLAYBACK");
  session_->PlayPause();
  ASSERT_TRUE(WaitForState(CastState::Playing));
  EXPECT_EQ(tv_->State(), "PLAYING");

  session_->Seek(125);
  ASSERT_TRUE(WaitFor([&] { return tv_->SeekTarget() == 125; }, 3000));
  EXPECT_TRUE(WaitForStatus([](const CastStatus& s) { return s.positionS >= 125; }));

  session_->SetVolume(77);
  ASSERT_TRUE(WaitFor([&] { return tv_->Volume() == 77; }, 3000));
  EXPECT_TRUE(WaitForStatus([](const CastStatus& s) { return s.volume == 77; }));

  session_->Stop();
  ASSERT_TRUE(WaitForState(CastState::Stopped));
  EXPECT_EQ(tv_->State(), "STOPPED");
  // It stays a session for a moment (Play may follow), then polling ends.
  ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return !s.active; }));
  EXPECT_EQ(session_->Status().state, CastState::Stopped);
  const std::size_t polls = tv_->Fake().Actions().size();
  EXPECT_TRUE(StaysFalse([&] { return tv_->Fake().Actions().size() != polls; }, 600)) << "polling went on";
  // Stopped 125 s into 600: cast again, it goes on from there.
  EXPECT_GE(resume_->PositionOf("http://127.0.0.1:1/a.mp4"), 125);
}

TEST_F(CastSessionTest, WhatTheRendererCannotDoIsDisabled) {
  struct Row {
    const char* name;
    StandInBehaviour behaviour;
    bool canSeekAfter, hasVolume;
  };
  const Row rows[] = {
      {"refuses Seek", {.refusesSeek = true}, false, true},
      {"no RenderingControl", {.renderingControl = false}, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recorder_.Clear();
    Start(row.behaviour);
    ASSERT_TRUE(Result().ok);
    ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.durationS > 0; }));
    EXPECT_TRUE(session_->Status().canSeek) << "until it refuses one";
    session_->Seek(60);
    session_->SetVolume(5);
    EXPECT_TRUE(WaitForStatus([&](const CastStatus& s) { return s.canSeek == row.canSeekAfter; }));
    EXPECT_EQ(session_->Status().hasVolume, row.hasVolume);
    if (!row.hasVolume) {
      for (const std::string& action : tv_->Fake().Actions()) EXPECT_NE(action, "SetVolume");
    }
    session_.reset();
  }
}

// At the end the renderer stops by itself; with a next address it either switches (where it
// takes SetNextAVTransportURI) or the session tells that the item finished.
TEST_F(CastSessionTest, TheEndGoesOnToTheNextAddressOrIsTold) {
  struct Row {
    const char* name;
    bool acceptsNext;
  };
  for (const Row& row : {Row{"takes SetNextAVTransportURI", true}, Row{"does not", false}}) {
    SCOPED_TRACE(row.name);
    recorder_.Clear();
    resume_->Remember("http://127.0.0.1:1/a.mp4", 1);  // kept from before; the end forgets it
    Start({.durationS = 2, .acceptsNext = row.acceptsNext}, Item("http://127.0.0.1:1/b.mp4", "2"));
    ASSERT_TRUE(Result().ok);
    if (row.acceptsNext) {
      ASSERT_TRUE(WaitFor([&] { return !recorder_.Advanced().empty(); }, 6000));
      EXPECT_EQ(recorder_.Advanced()[0].address, "http://127.0.0.1:1/b.mp4");
      EXPECT_EQ(session_->Status().item.episode, "2");
      EXPECT_TRUE(session_->Status().active);
      EXPECT_EQ(tv_->CurrentUri(), "http://127.0.0.1:1/b.mp4");
      EXPECT_TRUE(recorder_.Finished().empty());
    } else {
      ASSERT_TRUE(WaitFor([&] { return !recorder_.Finished().empty(); }, 6000));
      EXPECT_EQ(recorder_.Finished()[0].address, "http://127.0.0.1:1/a.mp4");
      EXPECT_EQ(session_->Status().state, CastState::Ended);
      EXPECT_TRUE(recorder_.Advanced().empty());
    }
    EXPECT_EQ(resume_->PositionOf("http://127.0.0.1:1/a.mp4"), -1) << "played to the end";
    session_.reset();
  }
}

TEST_F(CastSessionTest, AStopOfOursOrTheUsersIsNotTheEnd) {
  Start({.durationS = 2}, Item("http://127.0.0.1:1/b.mp4", "2"));
  ASSERT_TRUE(Result().ok);
  session_->Stop();
  ASSERT_TRUE(WaitForState(CastState::Stopped));
  EXPECT_TRUE(StaysFalse([&] { return !recorder_.Finished().empty() || !recorder_.Advanced().empty(); }, 2500));
}

TEST_F(CastSessionTest, TheSessionEndsWhenTheRendererIsTakenOverOrFallsSilent) {
  struct Row {
    const char* name;
    std::function<void(StandInRenderer&)> happen;
    CastState state;
  };
  const Row rows[] = {
      {"another controller casts", [](StandInRenderer& tv) { tv.TakeOver("http://127.0.0.1:1/other.mp4"); },
       CastState::TakenOver},
      {"it stops answering", [](StandInRenderer& tv) { tv.StopAnswering(); }, CastState::Lost},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recorder_.Clear();
    Start({.durationS = 600, .speed = 10});
    ASSERT_TRUE(Result().ok);
    ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.positionS >= 5; }));
    row.happen(*tv_);
    ASSERT_TRUE(WaitForStatus([&](const CastStatus& s) { return !s.active; }, 5000));
    EXPECT_EQ(session_->Status().state, row.state);
    if (row.state == CastState::TakenOver) {
      EXPECT_GE(resume_->PositionOf("http://127.0.0.1:1/a.mp4"), 5) << "stopped by another cast";
    }
    const std::size_t requests = tv_->Fake().Server().RequestCount();
    EXPECT_TRUE(StaysFalse([&] { return tv_->Fake().Server().RequestCount() != requests; }, 500)) << "still polling";
    session_.reset();
  }
}

// A renderer may refuse a Seek until it has opened the file (Kodi does, while it already says
// PLAYING); the seek to the kept position waits for that, and neither the bar nor the resume
// note goes back to where the renderer was before it. One that never seeks is asked again for a
// while; then the status says it could not go on from there.
TEST_F(CastSessionTest, AKeptPositionIsWhereTheCastGoesOn) {
  struct Row {
    const char* name;
    StandInBehaviour behaviour;
    bool goesOn;
  };
  const Row rows[] = {
      {"seeks at once", {.durationS = 600}, true},
      {"Kodi: Seek refused until the file is open, the old position after it", Kodi(), true},
      {"refuses every Seek", {.refusesSeek = true}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recorder_.Clear();
    resume_->Remember("http://127.0.0.1:1/a.mp4", 40);
    Start(row.behaviour);
    ASSERT_TRUE(Result().ok);
    if (!row.goesOn) {
      EXPECT_TRUE(WaitForStatus([](const CastStatus& s) { return s.resumeFailedS == 40; }));
      const std::vector<std::string> actions = tv_->Fake().Actions();
      EXPECT_GE(std::count(actions.begin(), actions.end(), "Seek"), 2) << "asked again";
      EXPECT_TRUE(WaitForStatus([](const CastStatus& s) { return s.resumeFailedS == -1 && s.state == CastState::Playing; }));
      session_.reset();
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return tv_->SeekTarget() == 40; }, 3000));
    EXPECT_TRUE(WaitForStatus([](const CastStatus& s) { return s.resumedFromS == 40; }));
    // The note goes after a moment.
    EXPECT_TRUE(WaitForStatus([](const CastStatus& s) { return s.resumedFromS == -1 && s.positionS >= 40; }));
    EXPECT_GE(tv_->PositionS(), 40);
    bool resumed = false;
    for (const CastStatus& s : recorder_.Statuses()) {
      resumed = resumed || s.resumedFromS == 40;
      if (resumed) {
        EXPECT_GE(s.positionS, 40) << "the bar went back";
      }
    }
    session_.reset();
  }
}

// Casting the next episode while one plays: Kodi names the old TrackURI (and its time) a
// moment longer, while its GetMediaInfo names the new one. That is no other controller; one that
// casts a third address right after ours still is.
TEST_F(CastSessionTest, ACastOverAPlayingItemIsFollowed) {
  struct Row {
    const char* name;
    StandInBehaviour behaviour;
    bool takenOverAfter;  // another controller casts right after the cast
  };
  const Row rows[] = {
      {"Kodi: the old TrackURI a moment after the switch", Kodi(), false},
      {"the old TrackURI on after the file is open", {.staleTrackMs = 1500}, false},
      {"another controller right after the cast", Kodi(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recorder_.Clear();
    Start(row.behaviour);
    ASSERT_TRUE(Result().ok);
    ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.positionS >= 1; }));
    recorder_.Clear();
    session_->Cast({.record = tv_->Record(), .item = Item("http://127.0.0.1:1/b.mp4", "2"), .localNetworkAllowed = true});
    ASSERT_TRUE(Result().ok);
    if (row.takenOverAfter) {
      tv_->TakeOver("http://127.0.0.1:1/other.mp4");
      EXPECT_TRUE(WaitForStatus([](const CastStatus& s) { return s.state == CastState::TakenOver; }));
      session_.reset();
      continue;
    }
    EXPECT_TRUE(StaysFalse([&] { return !session_->Status().active; }, 2000)) << "taken for another controller";
    EXPECT_FALSE(recorder_.Saw(CastState::TakenOver));
    EXPECT_EQ(session_->Status().item.episode, "2");
    session_->Stop();
    EXPECT_TRUE(WaitFor([&] { return tv_->State() == "STOPPED"; }, 3000)) << "停止 reaches the renderer";
    session_.reset();
  }
}

// After a Seek the renderer may tell its old position a moment longer; the bar stays at the
// target instead of jumping back and forth.
TEST_F(CastSessionTest, TheBarStaysAtASeekWhileTheRendererCatchesUp) {
  Start(Kodi());
  ASSERT_TRUE(Result().ok);
  ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.canSeek && s.positionS >= 1; }));
  for (const int target : {300, 30}) {
    SCOPED_TRACE(target);
    recorder_.Clear();
    session_->Seek(target);
    ASSERT_TRUE(WaitFor([&] { return tv_->SeekTarget() == target; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::vector<CastStatus> seen = recorder_.Statuses();
    ASSERT_FALSE(seen.empty());
    for (const CastStatus& s : seen) {
      EXPECT_GE(s.positionS, target);
      EXPECT_LE(s.positionS, target + 3);
    }
  }
}

TEST_F(CastSessionTest, ShuttingDownWhileItPlaysKeepsThePosition) {
  Start({.durationS = 600, .speed = 10});
  ASSERT_TRUE(Result().ok);
  ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.positionS >= 5; }));
  session_->Shutdown();
  EXPECT_GE(resume_->PositionOf("http://127.0.0.1:1/a.mp4"), 5);
  EXPECT_EQ(tv_->State(), "PLAYING") << "closing the program does not stop the renderer";
}

TEST_F(CastSessionTest, ShutdownAbortsACastThatWaitsOnASilentRenderer) {
  tv_ = std::make_unique<StandInRenderer>(StandInBehaviour{}, "TV");
  tv_->StopAnswering();
  session_ = std::make_unique<CastSession>(recorder_.Events(), resume_, CastTimings{});
  session_->Cast({.record = tv_->Record(), .item = Item("http://127.0.0.1:1/a.mp4"), .localNetworkAllowed = true});
  ASSERT_TRUE(WaitFor([&] { return tv_->Fake().Server().RequestCount() > 0; }, 3000));
  const auto start = std::chrono::steady_clock::now();
  session_->Shutdown();
  EXPECT_LT(SecondsSince(start), 2.0);
  EXPECT_TRUE(recorder_.Results().empty());
}

// A renderer that never answers, or an origin that trickles its playlist, used to hold the cast
// step for its full time-outs: the Cast button did nothing meanwhile and 停止 was ignored. Both
// now end the step at once; the step that was ended tells nothing (no message), and 停止 leaves
// the cast stopped.
TEST_F(CastSessionTest, CastOrStopDuringTheCastStepEndsItAtOnce) {
  struct Row {
    const char* name;
    bool relayed;  // a strict TV and an HLS address: the step waits on the relay's playlist
    bool recast;   // another cast instead of 停止
  };
  const Row rows[] = {
      {"stop while the renderer keeps quiet", false, false},
      {"another cast while the renderer keeps quiet", false, true},
      {"stop while the relay reads a trickled playlist", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recorder_.Clear();
    RecordingServer origin;
    CannedResponse trickled{.body = "#EXTM3U\n#EXTINF:1,\n0.ts\n#EXT-X-ENDLIST\n", .byteDelayMs = 500};
    origin.Serve("/t.m3u8", trickled);
    tv_ = std::make_unique<StandInRenderer>(StandInBehaviour{.strict = row.relayed}, "TV");
    if (!row.relayed) tv_->StopAnswering();
    session_ = std::make_unique<CastSession>(recorder_.Events(), resume_, CastTimings{});
    const std::string address = row.relayed ? origin.Url("/t.m3u8") : "http://127.0.0.1:1/a.mp4";
    session_->Cast({.record = tv_->Record(), .item = Item(address), .localNetworkAllowed = true});
    RecordingServer& waitedOn = row.relayed ? origin : tv_->Fake().Server();
    ASSERT_TRUE(WaitFor([&] { return waitedOn.RequestCount() > 0; }, 5000));
    ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.starting; }));
    const auto start = std::chrono::steady_clock::now();
    StandInRenderer other(StandInBehaviour{}, "Other TV");
    if (row.recast) {
      session_->Cast({.record = other.Record(), .item = Item("http://127.0.0.1:1/b.mp4"), .localNetworkAllowed = true});
    } else {
      session_->Stop();
    }
    ASSERT_TRUE(WaitFor([&] { return !recorder_.Results().empty(); }, 10000));
    EXPECT_LT(SecondsSince(start), 2.0);  // not the renderer's 15 s, nor the playlist's minutes
    EXPECT_TRUE(recorder_.Results().front().cancelled);
    if (row.recast) {
      ASSERT_TRUE(WaitFor([&] { return recorder_.Results().size() == 2; }, 10000));
      EXPECT_TRUE(recorder_.Results()[1].ok);
      EXPECT_EQ(session_->Status().device, "Other TV");
    } else {
      EXPECT_TRUE(WaitForStatus([](const CastStatus& s) { return !s.starting && s.state == CastState::Stopped; }));
      EXPECT_FALSE(session_->IsCasting());
    }
    session_.reset();
  }
}

}  // namespace
}  // namespace mm::test
