/*
 * Tests the pool that turns SSDP answers into registry records: Submit takes a datagram and the
 * sender's address, and workers fetch the LOCATION from a RecordingServer and add renderers to an
 * OwnedRegistry, calling back with each new record's index. The fixture serves four descriptions:
 * a renderer, one that never answers, a 404 and a router with no renderer. The tests check what
 * Submit refuses before any fetch, that one location is fetched once at a time, how long a failed
 * location rests, the registry's limit and how Stop ends fetches in flight.
 */
#include "cast/description_pool.h"

#include <gtest/gtest.h>

#include "http/abort_signal.h"
#include "support/fake_renderer.h"
#include "support/owned_registry.h"
#include "support/recording_server.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"

namespace mm {
namespace {

using test::CannedResponse;
using test::RecordingServer;
using test::SsdpAnswer;
using test::WaitFor;

// The address every answer here comes from: the servers' own.
constexpr std::string_view kSender = "127.0.0.1";
// Its presence in /d.xml is what makes that description a listed renderer.
const test::FakeService kAvTransport{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"};

class DescriptionPoolTest : public ::testing::Test {
 protected:
  DescriptionPoolTest() {
    server_.Serve("/d.xml", CannedResponse{.body = test::DescriptionXml({.services = {kAvTransport}})});
    // Never answers; a fetch of it only gives up by itself after 5 s.
    server_.Serve("/silent.xml", CannedResponse{.silent = true});
    server_.Serve("/missing.xml", CannedResponse{.status = 404, .reason = "Not Found"});
    // No DLNA declaration and only a WAN service: fetched, but it adds no record.
    server_.Serve("/router.xml", CannedResponse{.body = test::DescriptionXml(
                                     {.dlnaDoc = "", .services = {{"urn:schemas-upnp-org:service:WANIPConnection:1", "/wan"}}})});
  }
  // Aborting first lets in-flight fetches end before the pool is destroyed, and the server stops
  // only once no worker can still reach it.
  ~DescriptionPoolTest() override {
    abort_.Abort();
    pool_.reset();
    server_.Stop();
  }
  // Each call replaces pool_; the context points at fixture members, so they must outlive the
  // pool.
  DescriptionPool& Pool(DescriptionPoolOptions options = {}) {
    pool_ = std::make_unique<DescriptionPool>(
        AnnouncementContext{.registry = registry_.View(), .onDeviceAdded = &callback_, .abort = &abort_,
                            .addOrder = &order_},
        options);
    return *pool_;
  }
  int Count() { return registry_.Count(); }
  // Every request for `path` so far.
  int Fetches(const std::string& path) {
    int count = 0;
    // rfind at 0 is a prefix test, so "/silent.xml?3" and "/d.xml?n=7" count under their bare
    // paths.
    for (const auto& r : server_.Requests()) count += r.target.rfind(path, 0) == 0;
    return count;
  }

  RecordingServer server_;
  test::OwnedRegistry registry_;
  std::mutex order_;
  AbortSignal abort_;
  std::mutex addedMutex_;
  std::vector<int> added_;
  // Runs on the pool's workers, hence the lock; the test reads added_ under the same lock.
  DeviceAddedCallback callback_ = [this](int index) {
    std::lock_guard lock(addedMutex_);
    added_.push_back(index);
  };
  std::unique_ptr<DescriptionPool> pool_;
};

TEST_F(DescriptionPoolTest, ASilentLocationHoldsNoOtherDeviceBackAndIsFetchedOnceAtATime) {
  DescriptionPool& pool = Pool();
  // Fifty uuids at one location: the return is ignored because all but the first may be refused
  // while that location is in flight.
  for (int i = 0; i < 50; ++i) pool.Submit(SsdpAnswer(server_.Url("/silent.xml"), "uuid:s" + std::to_string(i) + "::x"), kSender);
  ASSERT_TRUE(WaitFor([&] { return Fetches("/silent.xml") >= 1; }, 3000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pool.Submit(SsdpAnswer(server_.Url("/d.xml"), "uuid:good::x"), kSender));
  ASSERT_TRUE(WaitFor([&] { return Count() == 1; }, 10000));
  // The silent fetch takes 5 s to give up; the good device must not have waited for it.
  EXPECT_LT(test::SecondsSince(start), 3.0);
  // The other 49 submissions of the silent location never caused a second request.
  EXPECT_EQ(Fetches("/silent.xml"), 1);
}

TEST_F(DescriptionPoolTest, WhatIsDroppedBeforeAnyFetch) {
  DescriptionPool& pool = Pool();
  // The listed device that the refused cases below collide with.
  ASSERT_TRUE(pool.Submit(SsdpAnswer(server_.Url("/d.xml"), "uuid:tv::upnp:rootdevice"), kSender));
  ASSERT_TRUE(WaitFor([&] { return Count() == 1; }, 5000));
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"no LOCATION", "M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\n\r\n"},
      {"no uuid in USN", SsdpAnswer(server_.Url("/d.xml?other"), "uuid:abcd")},
      {"a uuid that is listed", SsdpAnswer(server_.Url("/d.xml?moved"), "uuid:tv::urn:schemas-upnp-org:device:MediaRenderer:1")},
      {"a description that is listed, under an embedded device's uuid",
       SsdpAnswer(server_.Url("/d.xml"), "uuid:embedded::urn:schemas-upnp-org:service:AVTransport:1")},
  };
  // An unchanged request count shows that each refusal happened before any fetch.
  const int fetchesBefore = static_cast<int>(server_.RequestCount());
  for (const Case& c : cases) EXPECT_FALSE(pool.Submit(c.message, kSender)) << c.name;
  EXPECT_EQ(static_cast<int>(server_.RequestCount()), fetchesBefore);
  EXPECT_EQ(Count(), 1);
}

TEST_F(DescriptionPoolTest, ALocationThatFailedOrDescribedNoRendererRestsBeforeItIsFetchedAgain) {
  // A 1.5 s rest, so the 6 s wait below lies well past it.
  DescriptionPool& pool = Pool({.failureCooldownMs = 1500});
  for (const char* path : {"/missing.xml", "/router.xml"}) {
    SCOPED_TRACE(path);
    const std::string location = server_.Url(path);
    ASSERT_TRUE(pool.Submit(SsdpAnswer(location, "uuid:m::x"), kSender));
    ASSERT_TRUE(WaitFor([&] { return Fetches(path) == 1; }, 3000));
    // Until the outcome is recorded the LOCATION counts as in flight; after, as resting.
    ASSERT_TRUE(WaitFor([&] { return !pool.Submit(SsdpAnswer(location, "uuid:m::x"), kSender); }, 3000));
    // A new uuid at the resting location is refused too: the rest belongs to the location.
    EXPECT_FALSE(pool.Submit(SsdpAnswer(location, "uuid:m2::x"), kSender));
    EXPECT_EQ(Fetches(path), 1);
    // Well after the rest, the next announcement is fetched again.
    ASSERT_TRUE(WaitFor([&] { return pool.Submit(SsdpAnswer(location, "uuid:m::x"), kSender); }, 6000));
    ASSERT_TRUE(WaitFor([&] { return Fetches(path) == 2; }, 3000));
  }
  // Neither the 404 nor the router description added a record.
  EXPECT_EQ(Count(), 0);
}

TEST_F(DescriptionPoolTest, AFloodOfNewDevicesFillsTheRegistryToItsLimitAndNoFurther) {
  // What the flood costs in memory is bounded by these limits (64 records of at most 32
  // services, 64 waiting, 256 failures remembered); bench/discovery_bench measures it.
  DescriptionPool& pool = Pool();
  // One host changing its uuid with every datagram is one description: one record.
  for (int i = 0; i < 1000; ++i) pool.Submit(SsdpAnswer(server_.Url("/d.xml"), "uuid:same-host-" + std::to_string(i) + "::x"), kSender);
  ASSERT_TRUE(WaitFor([&] { return Count() == 1; }, 5000));
  // A thousand made-up devices, each with a description of its own.
  auto flood = [&](int i) {
    // The query string makes every location distinct, so each one is fetched.
    return SsdpAnswer(server_.Url("/d.xml?n=" + std::to_string(i)), "uuid:flood-" + std::to_string(i) + "::x");
  };
  int submitted = 0;
  for (int i = 0; i < 1000 && Count() < kMaxRegistryDevices; ++i) {
    // A full queue drops the datagram; this one is sent again until there is room.
    WaitFor([&] { return pool.Submit(flood(i), kSender) || Count() >= kMaxRegistryDevices; }, 5000);
    ++submitted;
  }
  ASSERT_TRUE(WaitFor([&] { return Count() == kMaxRegistryDevices; }, 20000)) << Count();
  // With the registry full, new devices are refused at Submit.
  for (int i = 1000; i < 1100; ++i) EXPECT_FALSE(pool.Submit(flood(i), kSender));
  pool.Stop();
  EXPECT_EQ(Count(), kMaxRegistryDevices) << submitted << " submitted";
  std::lock_guard lock(addedMutex_);
  EXPECT_EQ(added_.size(), static_cast<std::size_t>(kMaxRegistryDevices));
  // The callback fired once per record and the last index equals the limit, so indices count from
  // 1.
  EXPECT_EQ(added_.back(), kMaxRegistryDevices);
}

TEST_F(DescriptionPoolTest, StopAbortsTheFetchesInFlight) {
  DescriptionPool& pool = Pool();
  for (int i = 0; i < 4; ++i) pool.Submit(SsdpAnswer(server_.Url("/silent.xml?" + std::to_string(i)), "uuid:s" + std::to_string(i) + "::x"), kSender);
  // Four distinct locations all outstanding at once.
  ASSERT_TRUE(WaitFor([&] { return Fetches("/silent.xml") == 4; }, 3000));
  const auto start = std::chrono::steady_clock::now();
  abort_.Abort();
  pool.Stop();
  EXPECT_LT(test::SecondsSince(start), 3.0) << "a fetch gives up only after 5 s by itself";
  // After Stop, Submit refuses everything.
  EXPECT_FALSE(pool.Submit(SsdpAnswer(server_.Url("/d.xml"), "uuid:late::x"), kSender));
}

}  // namespace
}  // namespace mm
