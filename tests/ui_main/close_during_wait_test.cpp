// Closing the main window while a handler waits with the window's events flowing: the connect,
// the probe of the host's editor verb and an upload's pause between batches. The wait ends, the
// handler returns, then the window closes; under AddressSanitizer nothing touches freed memory.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

#include "bridge/bridge_fixture.h"
#include "support/temp_folder.h"
#include "window_fixture.h"

namespace loomway::test {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the form as soon as the host has received `marker`; checked on every round of events,
// so the close comes inside the wait that follows the marker.
class CloseWhenReceived {
public:
  CloseWhenReceived(TLoomwayForm &form, CaptureServer &host, std::string marker) {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this, &form, &host, marker] {
      if (host.Received().find(marker) == std::string::npos)
        return;
      timer_.stop();
      form.close();
    });
    timer_.start();
  }

private:
  QTimer timer_;
};

// A host on 127.0.0.1 that takes one connection, says nothing for a while, then drops it and
// calls `dropped` (on its own thread).
class DroppingHost {
public:
  DroppingHost(std::chrono::milliseconds silence, std::function<void()> dropped)
      : silence_(silence), dropped_(std::move(dropped)) {
    listen_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0)
        return;
      const int client = ::accept(listen_, nullptr, nullptr);
      std::this_thread::sleep_for(silence_);
      ::close(client);
      if (dropped_)
        dropped_();
    });
  }
  ~DroppingHost() {
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }

private:
  std::chrono::milliseconds silence_;
  std::function<void()> dropped_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class CloseDuringWaitTest : public WindowTest {
protected:
  // Connects to the host with the profile "Bridge" and starts the editor session with the host's
  // announcement frame; the data folder exists.
  TLoomwayForm &ConnectWithBridge(CaptureServer &host, const std::string &more = {}) {
    WriteProfile("Bridge", HostProfile(host.Port(), more));
    TLoomwayForm &form = Form();
    form.Button1->click();
    EXPECT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "Connected."; }));
    host.Send(testing::HostFrame("6.8", "0", {}));
    EXPECT_TRUE(WaitFor([&] { return form.Button2->isEnabled(); }));
    messages_.clear(); // the announcement's editor launch finds no editor here, and says so
    std::filesystem::create_directories(Data());
    return form;
  }
  std::string Data() const { return HomePath("Bridge/"); }
};

TEST_F(CloseDuringWaitTest, CloseDuringTheConnectCancelsItQuietly) {
  // A listener whose queue is full: a new connection waits unanswered.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), len), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
  const int queued = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr *>(&addr), len), 0);

  WriteProfile("Busy", HostProfile(ntohs(addr.sin_port)));
  TLoomwayForm &form = Form();
  QTimer::singleShot(200, &form, [&form] { form.close(); });
  const auto started = Clock::now();
  form.Button1->click(); // returns once the connect has given up
  // Well before the connect's own 10 s time-out.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }));
  EXPECT_TRUE(messages_.empty()); // no "cancelled" box after the window has gone
  ::close(queued);
  ::close(listener);
}

TEST_F(CloseDuringWaitTest, CloseDuringTheProbeAbandonsIt) {
  CaptureServer host;
  TLoomwayForm &form = ConnectWithBridge(host, "VELLIXCHECK=y\r\n");
  testing::WriteFile(Data() + "r1.cmd", testing::Request("read", "ITEM"));
  CloseWhenReceived closer(form, host, "Vellix.command");
  ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }, 4000)); // before the probe's 5 s
  // Abandoned, not failed: the request is left for another run.
  EXPECT_TRUE(std::filesystem::exists(Data() + "r1.cmd"));
  EXPECT_FALSE(std::filesystem::exists(Data() + "r1.resp"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(CloseDuringWaitTest, CloseDuringAnUploadPauseResetsTheUpload) {
  CaptureServer host;
  TLoomwayForm &form = ConnectWithBridge(host);
  std::string item;
  for (int i = 1; i <= 120; ++i)
    item += "line " + std::to_string(i) + "\r\n";
  testing::WriteFile(Data() + "ITEM", item);
  testing::WriteFile(Data() + "c1.cmd", testing::Request("copy", "WinVellixData ITEM (o)"));
  // The upload frame goes out 200 ms before the first batch, whose pause then sees the close.
  CloseWhenReceived closer(form, host, "upload");
  ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }));
  EXPECT_EQ(testing::ReadFile(Data() + "c1.resp"), "[201] Error in Data Transfer.\r\n");
  EXPECT_TRUE(WaitFor([&] { return host.Received().find("line 49\r\n") != std::string::npos; }));
  EXPECT_EQ(host.Received().find("line 50\r\n"), std::string::npos); // no batch after the first
  EXPECT_TRUE(messages_.empty());
}

TEST_F(CloseDuringWaitTest, AConnectThatFailsAroundTheCloseOpensNoBox) {
  // Real boxes: one that opened would wait for a click no one gives.
  ErrorMessageHook = nullptr;
  const testing::TempFolder home;
  const testing::ScopedEnv homeVariable("HOME", home.Path().c_str()); // the SSH login's ~/.ssh
  enum class Close { Early, WithTheDrop, OnTheErrorBox };
  struct Case {
    const char *name;
    Close close;
    int rounds;
  } cases[] = {
      {"the close comes while the host is still silent", Close::Early, 1},
      // Either may be handled first; a few rounds meet both orders.
      {"the close is on its way as the host drops", Close::WithTheDrop, 6},
      // The connect's error box has just opened when the close comes.
      {"the close comes while the error's box is up", Close::OnTheErrorBox, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < c.rounds; ++round) {
      form_.reset();
      TLoomwayForm *form = nullptr;
      bool closeAsked = false;
      int boxesAfterClose = 0;
      const auto close = [&] {
        closeAsked = true;
        form->close();
      };
      DroppingHost host(std::chrono::milliseconds(300), [&] {
        if (c.close == Close::WithTheDrop)
          QMetaObject::invokeMethod(form, close, Qt::QueuedConnection);
      });
      WriteProfile("Dropped", HostProfile(host.Port(), "PROTOCOL=ssh\r\nSSHUSER=me\r\n"));
      form = &Form();
      QTimer watch;
      watch.setInterval(5);
      QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (box == nullptr || !box->isVisible())
          return;
        if (closeAsked) {
          ++boxesAfterClose;
          box->close(); // so the test goes on
        } else if (c.close == Close::OnTheErrorBox) {
          close();
        }
      });
      watch.start();
      if (c.close == Close::Early)
        QTimer::singleShot(100, form, close);
      QTimer::singleShot(0, form, [form] { QTest::mouseClick(form->Button1, Qt::LeftButton); });
      // The program's own loop, which ends when its last window has closed.
      QTimer giveUp;
      giveUp.setSingleShot(true);
      QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
      giveUp.start(8000);
      EXPECT_EQ(QApplication::exec(), 0) << "round " << round << ": the loop did not end";
      EXPECT_EQ(boxesAfterClose, 0) << "round " << round;
      EXPECT_FALSE(form->isVisible());
    }
  }
}

} // namespace
} // namespace loomway::test
