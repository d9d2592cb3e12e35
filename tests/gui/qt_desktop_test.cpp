// Play and Copy through the real desktop calls: the address handed to the system's opener (a
// stand-in named xdg-open on PATH records what it got), and the clipboard read back.
#include <QClipboard>
#include <QGuiApplication>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <regex>

#include "gui_fixture.h"
#include "support/recording_server.h"
#include "support/scoped_environment.h"
#include "support/scoped_program_directory.h"
#include "support/temporary_directory.h"
#include "support/wait_for.h"

namespace mm::test {
namespace {

class QtDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The opener the desktop looks for first: it writes its arguments, one a line, then "end".
    const std::filesystem::path opener = bin_.Path() / "xdg-open";
    bin_.WriteFile("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >>\"" +
                                   (bin_.Path() / "opened").string() + "\"\necho end >>\"" +
                                   (bin_.Path() / "opened").string() + "\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", bin_.Path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    SetInformationHook([this](const std::string& text) { messages_.push_back(text); });
    app_ = std::make_unique<Application>(probe_.Worker());  // the real desktop
    app_->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->Window()));
  }
  void TearDown() override {
    app_.reset();
    SetInformationHook({});
  }

  // What the opener got, one argument a line, once it has ended.
  std::string Opened() {
    const std::filesystem::path file = bin_.Path() / "opened";
    std::string text;
    WaitFor([&] {
      std::ifstream in(file, std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      text = all.str();
      return text.ends_with("end\n");
    }, 10000);
    std::filesystem::remove(file);
    return text;
  }

  TemporaryDirectory bin_;
  std::optional<ScopedEnvironmentVariable> path_;
  ScopedProgramDirectory dir_;
  WorkerProbe probe_;
  std::vector<std::string> messages_;
  std::unique_ptr<Application> app_;
};

TEST_F(QtDesktopTest, PlayHandsTheOpenerOneWebAddressAndCopyPutsTheTextOnTheClipboard) {
  dir_.WriteFile("源站配置.ini", Gbk("[源站配置]\r\n解析地址=https://parse.example/?url=\r\n"));
  struct Case {
    const char* name;
    const char* address;  // UTF-8, in both address boxes
    const char* opened;   // the opener's one argument
  };
  const Case cases[] = {
      {"chinese_spaces_and_ampersand", "http://127.0.0.1:1/影视 第1集.mp4?a=1&b=甲",
       "http://127.0.0.1:1/%E5%BD%B1%E8%A7%86%20%E7%AC%AC1%E9%9B%86.mp4?a=1&b=%E7%94%B2"},
      // An .m3u8 address goes to the parse site, the "&" still part of the one argument.
      {"m3u8_through_the_parse_site", "http://127.0.0.1:1/剧 集.m3u8",
       "https://parse.example/?url=http://127.0.0.1:1/%E5%89%A7%20%E9%9B%86.m3u8"},
      {"already_escaped_stays", "http://127.0.0.1:1/a%20b?x=%26&y=2", "http://127.0.0.1:1/a%20b?x=%26&y=2"},
  };
  MainWindow& w = app_->Window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_->Form().编辑框2().SetText(Gbk(c.address));
    app_->Form().编辑框3().SetText(Gbk(c.address));
    QTest::mouseClick(w.按钮3, Qt::LeftButton);
    EXPECT_EQ(Opened(), std::string(c.opened) + "\nend\n");

    QGuiApplication::clipboard()->clear();
    messages_.clear();
    QTest::mouseClick(w.按钮2, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Q(c.address));
    EXPECT_EQ(messages_, std::vector<std::string>{Gbk("已复制M3U8文件地址")});
  }
  // An empty file address box copies nothing: the clipboard keeps what it held.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  messages_.clear();
  app_->Form().编辑框3().SetText("");
  QTest::mouseClick(w.按钮2, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  EXPECT_EQ(messages_, std::vector<std::string>{Gbk("没有可复制的文件地址")});
}


// Play without a 解析地址, through the desktop's own player: the playlist goes to xdg-open, which
// starts the application the test's desktop associates with playlists (a desktop entry and
// mimeapps.list in the test's XDG folders): mpv, headless, with its IPC socket, through which
// the test asks what it plays and where it is.
class PlayHereTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v mpv >/dev/null && command -v xdg-open >/dev/null") != 0) {
      GTEST_SKIP() << "mpv and xdg-utils are not installed (scripts/install-deps.sh)";
    }
    const std::filesystem::path root = folder_.Path();
    std::filesystem::create_directories(root / "data" / "applications");
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "media");
    socket_ = root / "mpv.sock";
    folder_.WriteFile("player", "#!/bin/sh\nexec mpv --no-config --really-quiet --vo=null --ao=null "
                                "--input-ipc-server=" + socket_.string() + " \"$@\" </dev/null >/dev/null 2>&1\n");
    std::filesystem::permissions(root / "player", std::filesystem::perms::owner_all);
    environment_.emplace_back(std::make_unique<ScopedEnvironmentVariable>("XDG_DATA_HOME", (root / "data").string()));
    environment_.emplace_back(std::make_unique<ScopedEnvironmentVariable>("XDG_CONFIG_HOME", (root / "config").string()));
    // The system's own applications (an installed mpv names itself for playlists) are not
    // this desktop's.
    // The system's types stay: a desktop knows a playlist by its name.
    std::filesystem::create_directories(root / "system");
    std::filesystem::create_directory_symlink("/usr/share/mime", root / "system" / "mime");
    environment_.emplace_back(std::make_unique<ScopedEnvironmentVariable>("XDG_DATA_DIRS", (root / "system").string()));
    environment_.emplace_back(std::make_unique<ScopedEnvironmentVariable>("XDG_CURRENT_DESKTOP", std::nullopt));
    environment_.emplace_back(std::make_unique<ScopedEnvironmentVariable>("DESKTOP_SESSION", std::nullopt));
    // Eight seconds of a test pattern as HLS, two-second segments, served by a local origin.
    const std::string media = (root / "media").string();
    ASSERT_EQ(std::system(("cd '" + media + "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 "
                           "-t 8 -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -f hls -hls_time 2 "
                           "-hls_playlist_type vod -hls_segment_filename 'seg%d.ts' index.m3u8").c_str()),
              0);
    origin_.SetFallback([media](const RecordedRequest& request) {
      std::ifstream in(media + request.target, std::ios::binary);
      if (!in || request.target.find("..") != std::string::npos) return CannedResponse{.status = 404, .reason = "Not Found"};
      return CannedResponse{.body = std::string(std::istreambuf_iterator<char>(in), {})};
    });
    dir_.WriteFile("源站配置.ini", Gbk("[源站配置]\r\n数量=0\r\n解析地址=\r\n"));
    SetInformationHook([this](const std::string& text) { messages_.push_back(text); });
    app_ = std::make_unique<Application>(probe_.Worker());
    app_->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->Window()));
  }
  void TearDown() override {
    if (std::filesystem::exists(socket_)) Ask(R"({"command":["quit"]})");
    app_.reset();
    SetInformationHook({});
  }
  // The player's desktop entry, and the choice of it for playlists.
  void Associate() {
    folder_.WriteFile("data/applications/player.desktop",
                      "[Desktop Entry]\nType=Application\nName=Player\nExec=" + (folder_.Path() / "player").string() +
                          " %f\nMimeType=audio/x-mpegurl;\n");
    folder_.WriteFile("config/mimeapps.list", "[Default Applications]\naudio/x-mpegurl=player.desktop\n");
  }
  // One request over mpv's IPC socket; its answer line, empty when mpv is not there.
  std::string Ask(const std::string& request) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string line = request + "\n";
      if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        char buffer[4096];
        // Events may come first; the answer is the line with "error".
        while (answer.find("\"error\"") == std::string::npos) {
          const ssize_t got = read(fd, buffer, sizeof buffer);
          if (got <= 0) break;
          answer.append(buffer, static_cast<std::size_t>(got));
        }
      }
    }
    close(fd);
    return answer;
  }
  double Position() {
    std::smatch match;
    const std::string answer = Ask(R"({"command":["get_property","time-pos"]})");
    static const std::regex number(R"("data":([0-9.]+))");
    return std::regex_search(answer, match, number) ? std::stod(match[1]) : -1;
  }

  TemporaryDirectory folder_;
  std::filesystem::path socket_;
  std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment_;
  RecordingServer origin_;
  ScopedProgramDirectory dir_;
  WorkerProbe probe_;
  std::vector<std::string> messages_;
  std::unique_ptr<Application> app_;
};

TEST_F(PlayHereTest, PlayStartsTheDesktopsPlayerOnTheStream) {
  Associate();
  const std::string stream = origin_.Url("/index.m3u8");
  app_->Form().编辑框2().SetText(stream);
  QTest::mouseClick(app_->Window().按钮3, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return Position() > 0.5; }, 20000)) << "mpv never played";
  EXPECT_NE(Ask(R"({"command":["get_property","path"]})").find("\"data\":\"" + stream + "\""), std::string::npos);
  const double first = Position();
  QTest::qWait(1200);
  EXPECT_GT(Position(), first + 0.5) << "the position advances";
  EXPECT_TRUE(messages_.empty());
  EXPECT_GE(origin_.RequestCount(), 2u) << "the playlist and its segments came from the origin";
}

TEST_F(PlayHereTest, WithoutAPlayerForPlaylistsTheMessageSaysWhatToDo) {
  app_->Form().编辑框2().SetText(origin_.Url("/index.m3u8"));
  QTest::mouseClick(app_->Window().按钮3, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].starts_with(Gbk("没有可以播放视频的程序：请安装视频播放器，或在 "))) << messages_[0];
  EXPECT_EQ(origin_.RequestCount(), 0u);
}

}  // namespace
}  // namespace mm::test
