#include "download/download_manager.h"

#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include "download/download_origin.h"
#include "download/download_test_support.h"
#include "download/job_state.h"
#include "util/small_file.h"

namespace mm::download {
namespace {

using test::DownloadOrigin;
using test::DownloadPlace;

constexpr int kSegments = 40;

// A programme slow enough to stop in the middle: 40 segments of 50 kB, each answer at 250 kB/s.
std::string PutSlowProgramme(DownloadOrigin& origin, const std::string& stem, std::string* expected) {
  std::vector<std::string> names;
  expected->clear();
  for (int i = 0; i < kSegments; ++i) {
    names.push_back(stem + std::to_string(i) + ".ts");
    const std::string bytes = test::SyntheticSegment(266, i + static_cast<int>(stem[0]));
    origin.Put("/slow/" + names.back(), bytes);
    *expected += bytes;
  }
  origin.Put("/slow/index.m3u8", test::MediaPlaylistText(names, {}, "", true));
  origin.SetPace(250 * 1000, 0);
  return origin.Url("/slow/index.m3u8");
}

int SegmentGets(const DownloadOrigin& origin, const std::string& stem) {
  int gets = 0;
  for (const auto& request : origin.Requests()) {
    gets += request.method == "GET" && request.target.rfind("/slow/" + stem, 0) == 0 ? 1 : 0;
  }
  return gets;
}

DownloadOptions FourConnections(const std::filesystem::path& state) {
  DownloadOptions options = test::QuickOptions(state);
  options.connections = 4;
  return options;
}

bool Midway(const DownloadRow& row) { return row.doneUnits >= 8; }

// Pausing ends the connections at once; resuming fetches only what is missing: at most the one
// segment each connection had under way is fetched again.
TEST(DownloadResumeTest, PauseEndsTheConnectionsAndResumeFetchesWhatIsMissing) {
  DownloadOrigin origin;
  std::string expected;
  const std::string url = PutSlowProgramme(origin, "s", &expected);
  DownloadPlace place;
  DownloadManager manager(FourConnections(place.state));
  const std::uint64_t id = manager.Add("slow", url, place.folder, true).id;
  ASSERT_TRUE(test::WaitForRow(manager, id, Midway));
  manager.Pause(id);
  const auto paused = test::WaitForRow(manager, id, [](const DownloadRow& row) { return row.state == DownloadState::Paused; }, 5);
  ASSERT_TRUE(paused);
  EXPECT_LT(paused->doneUnits, static_cast<std::uint64_t>(kSegments));
  EXPECT_EQ(manager.Unfinished(), 1);
  // A request sent before the pause may reach the origin's records a little later: the origin
  // reads the next request on a connection only once it has paced out the answer before.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int before = SegmentGets(origin, "s");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(SegmentGets(origin, "s"), before) << "a paused download asked for more";
  manager.Resume(id);
  const auto row = test::WaitForEnd(manager, id);
  ASSERT_TRUE(row && row->state == DownloadState::Done);
  EXPECT_FALSE(row->restarted);
  EXPECT_LE(SegmentGets(origin, "s"), kSegments + 4);
  EXPECT_TRUE(test::ReadAll(row->outputPath) == expected);
}

// A playlist that names other segments when the download goes on starts it again, says so, and
// the output holds the new programme alone.
TEST(DownloadResumeTest, AChangedPlaylistStartsAgain) {
  DownloadOrigin origin;
  std::string first, second;
  const std::string url = PutSlowProgramme(origin, "s", &first);
  DownloadPlace place;
  DownloadManager manager(FourConnections(place.state));
  const std::uint64_t id = manager.Add("changed", url, place.folder, true).id;
  ASSERT_TRUE(test::WaitForRow(manager, id, Midway));
  manager.Pause(id);
  ASSERT_TRUE(test::WaitForRow(manager, id, [](const DownloadRow& row) { return row.state == DownloadState::Paused; }, 5));
  PutSlowProgramme(origin, "t", &second);
  origin.SetPace(0, 0);
  manager.Resume(id);
  const auto row = test::WaitForEnd(manager, id);
  ASSERT_TRUE(row && row->state == DownloadState::Done);
  EXPECT_TRUE(row->restarted);
  EXPECT_TRUE(test::ReadAll(row->outputPath) == second);
}

// The rows outlive the program: finished ones listed, failed ones failed, paused ones paused;
// the same address again is the row already there; clearing forgets the row, not the file.
TEST(DownloadResumeTest, RowsComeBackAtTheNextStart) {
  DownloadOrigin origin;
  std::string expected;
  const std::string slow = PutSlowProgramme(origin, "s", &expected);
  const test::HlsProgramme done = test::PutProgramme(origin, test::HlsKind::Plain, "/d/");
  DownloadPlace place;
  std::filesystem::path finished;
  {
    DownloadManager manager(FourConnections(place.state));
    const auto a = manager.Add("done", done.url, place.folder, true).id;
    const auto b = manager.Add("failed", origin.Url("/missing.m3u8"), place.folder, true).id;
    ASSERT_TRUE(test::WaitForEnd(manager, a) && test::WaitForEnd(manager, b));
    const auto c = manager.Add("paused", slow, place.folder, true).id;
    ASSERT_TRUE(test::WaitForRow(manager, c, Midway));
    manager.Pause(c);
    ASSERT_TRUE(test::WaitForRow(manager, c, [](const DownloadRow& row) { return row.state == DownloadState::Paused; }, 5));
    finished = manager.Rows().front().outputPath;
  }
  DownloadManager again(FourConnections(place.state));
  again.Restore();
  const std::vector<DownloadRow> rows = again.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].state, DownloadState::Done);
  EXPECT_EQ(rows[1].state, DownloadState::Failed);
  EXPECT_EQ(rows[1].httpStatus, 404);
  EXPECT_EQ(rows[2].state, DownloadState::Paused);
  EXPECT_GE(rows[2].doneUnits, 8u);
  EXPECT_EQ(again.Unfinished(), 1);
  const Added same = again.Add("done again", done.url, place.folder, true);
  EXPECT_FALSE(same.isNew);
  EXPECT_EQ(same.id, rows[0].id);
  again.ClearFinished();
  EXPECT_EQ(again.Rows().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(finished));
  again.Cancel(rows[2].id);
  EXPECT_EQ(again.Rows().size(), 1u);
}

// Two downloads of one name, and a file of that name already there: each gets a name of its own.
TEST(DownloadResumeTest, ClashingNamesAreNumbered) {
  DownloadOrigin origin;
  const test::HlsProgramme a = test::PutProgramme(origin, test::HlsKind::Plain, "/a/");
  const test::HlsProgramme b = test::PutProgramme(origin, test::HlsKind::ImageHeaders, "/b/");
  DownloadPlace place;
  ReplaceFileAtomically(place.folder / "n.ts", "mine");
  DownloadManager manager(test::QuickOptions(place.state));
  const auto first = test::WaitForEnd(manager, manager.Add("n", a.url, place.folder, true).id);
  const auto second = test::WaitForEnd(manager, manager.Add("n", b.url, place.folder, true).id);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->outputPath.filename(), "n (2).ts");
  EXPECT_EQ(second->outputPath.filename(), "n (3).ts");
  EXPECT_EQ(test::ReadAll(place.folder / "n.ts"), "mine");
}

#ifndef _WIN32
pid_t StartRunner(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = MUMIAN_DOWNLOAD_RUNNER;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

std::uint64_t DoneOnDisk(const std::filesystem::path& state) {
  const auto text = ReadSmallFile(JobFile(state, 1), 1 << 20);
  const auto record = text ? ParseJobText(*text) : std::nullopt;
  return record ? record->DoneUnits() : 0;
}

// Killed in the middle of a download (no chance to save anything), the program goes on at its
// next start from what was on disk: it fetches again at most what its connections had under
// way, and the file is whole.
TEST(DownloadResumeTest, AKilledProgramGoesOnWhereItWas) {
  DownloadOrigin origin;
  std::string expected;
  const std::string url = PutSlowProgramme(origin, "s", &expected);
  DownloadPlace place;
  const pid_t first = StartRunner({place.state.string(), place.folder.string(), url});
  ASSERT_GT(first, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (DoneOnDisk(place.state) < 8 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(first, SIGKILL);
  int status = 0;
  waitpid(first, &status, 0);
  const std::uint64_t done = DoneOnDisk(place.state);
  ASSERT_GE(done, 8u);
  ASSERT_LT(done, static_cast<std::uint64_t>(kSegments));
  const pid_t second = StartRunner({place.state.string(), place.folder.string()});
  ASSERT_GT(second, 0);
  waitpid(second, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LE(SegmentGets(origin, "s"), kSegments + 4);
  EXPECT_TRUE(test::ReadAll(place.folder / "slow.ts") == expected);
}
#endif

}  // namespace
}  // namespace mm::download
