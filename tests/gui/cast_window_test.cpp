// Casting through the real window: the device box filled by discovery, Refresh, Cast with its
// message, a window that keeps answering while a renderer takes its time, and closing the
// window while discovery or a cast waits on the network.
#include <QMessageBox>
#include <QTimer>

#include "gui_fixture.h"
#include "support/fake_renderer.h"
#include "support/stand_in_renderer.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"

namespace mm::test {
namespace {

using Clock = std::chrono::steady_clock;
const FakeService kAvTransport{"urn:schemas-upnp-org:service:AVTransport:1", "/AVTransport/control"};


class CastWindowTest : public ::testing::Test {
 public:  // the table rows of a test reach these too
  CastWindowTest() : port_(SsdpTestPort()) {}
  void SetUp() override { SetInformationHook([this](const std::string& text) { messages_.push_back(text); }); }
  void TearDown() override {
    app_.reset();
    SetInformationHook({});
  }
  void Open() {
    app_ = std::make_unique<Application>(probe_.Worker(), nullptr, DiscoveryOptions{.port = port_});
    app_->ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->Window()));
  }
  MainWindow& W() { return app_->Window(); }
  MainForm& F() { return app_->Form(); }
  QComboBox& Devices() { return *W().组合框2; }
  void SelectTitle(const std::string& name, const std::string& fileAddress) {
    ListView& list = F().超级列表框1();
    int row = list.AppendRow();
    list.SetCell(row, 0, Gbk(name));
    list.SelectRow(row);
    F().编辑框3().SetText(fileAddress);
  }
  // Closes the window as the user does and shuts down; the seconds it took.
  double CloseAndShutDown() {
    auto start = Clock::now();
    W().close();
    app_.reset();
    return SecondsSince(start);
  }

  int port_;
  WorkerProbe probe_;
  std::vector<std::string> messages_;
  std::unique_ptr<Application> app_;
};

TEST_F(CastWindowTest, TheDeviceBoxFillsAndRefreshFillsItAgain) {
  FakeRenderer tv({.friendlyName = "客厅电视", .services = {kAvTransport}});
  SsdpPeer peer(port_, tv.Location(), "uuid:tv::upnp:rootdevice");
  Open();
  ASSERT_TRUE(PumpUntil([&] { return Devices().count() == 1; }, 5000));
  EXPECT_EQ(Devices().itemText(0), Q("客厅电视"));
  EXPECT_EQ(Devices().currentIndex(), 0);

  QTest::mouseClick(W().按钮4, Qt::LeftButton);
  EXPECT_EQ(Devices().count(), 0) << "Refresh empties the box at once";
  ASSERT_TRUE(PumpUntil([&] { return Devices().count() == 1; }, 5000));
  EXPECT_EQ(Devices().currentIndex(), 0);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(CastWindowTest, CastPlaysTheFileAddressAndTellsTheOutcome) {
  FakeRenderer tv({.friendlyName = "TV", .services = {kAvTransport}});
  tv.Script("SetAVTransportURI", {CannedResponse{.body = SoapOkBody("SetAVTransportURI", kAvTransport.serviceType), .delayMs = 4000}});
  SsdpPeer peer(port_, tv.Location(), "uuid:tv::upnp:rootdevice");
  Open();
  ASSERT_TRUE(PumpUntil([&] { return Devices().count() == 1; }, 5000));
  SelectTitle("片<b>甲</b>", "http://127.0.0.1:1/a.m3u8?x=1&y=2");

  QTest::mouseClick(W().按钮5, Qt::LeftButton);
  // The window answers while the renderer takes its time (4 s): a timer of its own fires.
  bool timerFired = false;
  QTimer::singleShot(50, [&] { timerFired = true; });
  ASSERT_TRUE(PumpUntil([&] { return timerFired && !tv.Actions().empty(); }, 3000));
  EXPECT_TRUE(messages_.empty()) << "the renderer has not answered yet";
  // A press while the first cast still waits ends that one at once, silently, and casts anew.
  QTest::mouseClick(W().按钮5, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }, 3000));
  EXPECT_EQ(messages_, std::vector<std::string>{Gbk("片<b>甲</b>投屏完成")});
  // Then it asks what the renderer does.
  std::vector<std::string> actions = tv.Actions();
  ASSERT_GE(actions.size(), 4u);
  actions.resize(4);
  EXPECT_EQ(actions, (std::vector<std::string>{"SetAVTransportURI", "SetAVTransportURI", "Play", "GetTransportInfo"}));
  EXPECT_NE(tv.SoapRequests()[0].body.find("<CurrentURI>http://127.0.0.1:1/a.m3u8?x=1&amp;y=2</CurrentURI>"),
            std::string::npos);

  tv.Script("Play", {CannedResponse{.status = 500, .body = SoapFaultBody(704, "Playing failed")}});
  QTest::mouseClick(W().按钮5, Qt::LeftButton);  // the first cast is over: a new one starts
  ASSERT_TRUE(PumpUntil([&] { return messages_.size() == 2; }, 10000));
  EXPECT_EQ(messages_[1], Gbk("投屏失败：704 Playing failed"));
}

TEST_F(CastWindowTest, CastWithoutADeviceDoesNothing) {
  Open();
  SelectTitle("片", "http://127.0.0.1:1/a.mp4");
  QTest::mouseClick(W().按钮5, Qt::LeftButton);
  EXPECT_FALSE(app_->Casts().IsCasting());
  // A cast to the refusing address would have said so within a moment; look well after.
  QTest::qWait(1500);
  EXPECT_TRUE(messages_.empty());
}

// Closing the window while something waits on the network without an end in sight (the
// receive threads, a silent description, a silent renderer, a renderer that keeps loading)
// ends promptly: well before any time-out of the waits (5 s for a description, 15 s for a
// cast, 20 s for a renderer to play, none for receiving).
TEST_F(CastWindowTest, ClosingWhileTheNetworkKeepsUsWaitingEndsAtOnce) {
  // The peers of one case, alive until the window has closed.
  struct Peers {
    std::unique_ptr<RecordingServer> hanging;
    std::unique_ptr<FakeRenderer> tv;
    std::unique_ptr<StandInRenderer> standIn;
    std::unique_ptr<SsdpPeer> peer;
  };
  struct Case {
    const char* name;
    std::function<void(CastWindowTest&, Peers&)> wait;
  };
  const Case cases[] = {
      {"discovery waiting for datagrams",
       [](CastWindowTest& t, Peers& p) {
         p.peer = std::make_unique<SsdpPeer>(t.port_, "", "");
         p.peer->SetAnswering(false);
         t.Open();
         ASSERT_TRUE(PumpUntil([&] { return !p.peer->SearchesHeard().empty(); }, 5000));
       }},
      {"a description fetch that hangs",
       [](CastWindowTest& t, Peers& p) {
         p.hanging = std::make_unique<RecordingServer>();
         p.hanging->Serve("/d.xml", CannedResponse{.silent = true});
         p.peer = std::make_unique<SsdpPeer>(t.port_, p.hanging->Url("/d.xml"), "uuid:h::upnp:rootdevice");
         t.Open();
         ASSERT_TRUE(PumpUntil([&] { return p.hanging->RequestCount() >= 1; }, 5000));
       }},
      {"a cast the renderer never answers",
       [](CastWindowTest& t, Peers& p) {
         p.tv = std::make_unique<FakeRenderer>(FakeDescription{.friendlyName = "TV", .services = {kAvTransport}});
         p.tv->Script("SetAVTransportURI", {CannedResponse{.silent = true}});
         p.peer = std::make_unique<SsdpPeer>(t.port_, p.tv->Location(), "uuid:tv::upnp:rootdevice");
         t.Open();
         ASSERT_TRUE(PumpUntil([&] { return t.Devices().count() == 1; }, 5000));
         t.SelectTitle("片", "http://127.0.0.1:1/a.mp4");
         QTest::mouseClick(t.W().按钮5, Qt::LeftButton);
         ASSERT_TRUE(PumpUntil([&] { return !p.tv->Actions().empty(); }, 5000));
       }},
      {"a cast waiting for a renderer that keeps loading",
       [](CastWindowTest& t, Peers& p) {
         p.standIn = std::make_unique<StandInRenderer>(StandInBehaviour{.transitioningMs = 60000}, "TV");
         p.peer = std::make_unique<SsdpPeer>(t.port_, p.standIn->Location(), "uuid:tv::upnp:rootdevice");
         t.Open();
         ASSERT_TRUE(PumpUntil([&] { return t.Devices().count() == 1; }, 5000));
         t.SelectTitle("片", "http://127.0.0.1:1/a.mp4");
         QTest::mouseClick(t.W().按钮5, Qt::LeftButton);
         ASSERT_TRUE(PumpUntil([&] { return p.standIn->State() == "TRANSITIONING"; }, 5000));
         PumpUntil([] { return false; }, 1000);  // well into the wait for it to play
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_ = SsdpTestPort();
    Peers peers;
    c.wait(*this, peers);
    if (HasFatalFailure()) return;
    EXPECT_LT(CloseAndShutDown(), 3.0);
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(CastWindowTest, MessagesArePlainBoxesThatShowMarkupAsTyped) {
  SetInformationHook({});
  QString shownText;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::Information;
  QTimer::singleShot(100, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        shownText = box->text();
        format = box->textFormat();
        icon = box->icon();
        box->accept();
      }
    }
  });
  ShowInformation(Gbk("片<b>甲</b><img src=\"http://127.0.0.1:1/x.png\">投屏完成"));
  EXPECT_EQ(shownText, Q("片<b>甲</b><img src=\"http://127.0.0.1:1/x.png\">投屏完成"));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(icon, QMessageBox::NoIcon);
}

}  // namespace
}  // namespace mm::test
