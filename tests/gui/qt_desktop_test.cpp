// Play and Copy through the real desktop calls: the address handed to the system's opener (a
// stand-in named xdg-open on PATH records what it got), and the clipboard read back.
#include <QClipboard>
#include <QGuiApplication>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "gui_fixture.h"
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

}  // namespace
}  // namespace mm::test
