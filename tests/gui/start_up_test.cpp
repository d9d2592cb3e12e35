// Start-up as the user sees it: the window comes up first, and whatever the first search for
// renderers has to say stands over it.
#include <QWindow>

#include "gui_fixture.h"
#include "support/ssdp_peer.h"

namespace mm::test {
namespace {

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInformationHook([this](const std::string& text) {
      // What the user would see at the moment the box opens.
      QWindow* native = app_ ? app_->Window().windowHandle() : nullptr;
      messages_.push_back({text, native && app_->Window().isVisible() && native->isExposed()});
    });
  }
  void TearDown() override {
    app_.reset();
    SetInformationHook({});
  }

  struct Message {
    std::string text;
    bool windowOnScreen;
  };
  WorkerProbe probe_;
  std::vector<Message> messages_;
  std::unique_ptr<Application> app_;
};

TEST_F(StartUpTest, AFirstSearchThatCannotBeSentIsShownOverTheWindow) {
  // No datagram can go to port 0: the first search fails as it does on a computer without a
  // network.
  app_ = std::make_unique<Application>(probe_.Worker(), nullptr, DiscoveryOptions{.port = 0});
  app_->ShowWindow();
  EXPECT_TRUE(messages_.empty()) << "the message came before the window";
  ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }, 10000));
  EXPECT_EQ(messages_[0].text, Gbk("发送失败"));
  EXPECT_TRUE(messages_[0].windowOnScreen) << "the message came while the window was not on the screen";
  EXPECT_EQ(app_->Window().windowTitle(), Q("青柚 - 木棉 - "));
  // Once: nothing more comes while the window stays up.
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(StartUpTest, AFirstSearchThatGoesOutShowsNothing) {
  // The same start on a network where the search can be sent (the test's own port).
  app_ = std::make_unique<Application>(probe_.Worker(), nullptr, DiscoveryOptions{.port = SsdpTestPort()});
  app_->ShowWindow();
  // Discovery opens its sockets and sends the first search in one step on the window thread,
  // so once they are open a failed send would already have been reported.
  ASSERT_TRUE(PumpUntil([&] { return app_->Objects().searchSocket->IsOpen(); }, 10000));
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace mm::test
