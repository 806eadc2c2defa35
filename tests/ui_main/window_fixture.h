// Shared pieces of the window tests: a temporary program folder and settings folder, a capture
// server on 127.0.0.1 that records what the window sends, the demo host, and small waits.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/ui/loomway_form.h"
#include "support/demo_host_process.h"
#include "support/user_input.h"
#include "support/wait.h"
#include "terminal/terminal_buffer.h"
#include "terminal/ui/ip_terminal.h"
#include "ui_support/window_support.h"

namespace loomway::test {

// Waits with the window's events flowing until `done` holds; false after the time-out.
inline bool WaitFor(const std::function<bool()> &done, int timeoutMs = 5000) {
  return testing::WaitUntil(done, std::chrono::milliseconds(timeoutMs), [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  });
}

// The terminal's screen rows, blanks at their ends left out, each ending in "\n".
inline std::string Screen(TIpCustomTerminal &terminal) {
  std::string text;
  TIpTerminalBuffer &buffer = terminal.View().Buffer();
  for (int row = 1; row <= buffer.RowCount(); ++row) {
    text += buffer.RowText(row, 1, buffer.ColCount(), true) + "\n";
  }
  return text;
}

// Drags the mouse from one cell to another (1-based columns, screen rows).
inline void Drag(TIpCustomTerminal &terminal, int fromCol, int fromRow, int toCol, int toRow) {
  auto at = [&](int col, int row) {
    return QPoint((col - 1) * terminal.View().CharWidth() + 1, (row - 1) * terminal.View().CharHeight() + 1);
  };
  QWidget *view = terminal.viewport();
  QTest::mousePress(view, Qt::LeftButton, {}, at(fromCol, fromRow));
  QMouseEvent move(QEvent::MouseMove, at(toCol, toRow), view->mapToGlobal(at(toCol, toRow)), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(view, &move);
  QTest::mouseRelease(view, Qt::LeftButton, {}, at(toCol, toRow));
}

// Runs `answer` on the next modal dialog once it is shown, from inside its own event loop. The
// watch ends with `owner` when no dialog comes.
inline void AnswerNextDialog(QObject *owner, std::function<void(QWidget *)> answer) {
  auto *poll = new QTimer(owner);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible())
      return;
    poll->stop();
    poll->deleteLater();
    answer(dialog);
  });
  poll->start();
}

// Clicks the dialog's shown button of that text where it is drawn.
inline void ClickButton(QWidget *dialog, const QString &text) {
  for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
    if (button->text() == text && button->isVisible()) {
      QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
      return;
    }
  ADD_FAILURE() << "no button " << text.toStdString();
}

// A socket listening on a free port of 127.0.0.1 for one connection; `port` gets the port.
inline int ListenOnLoopback(int &port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr *>(&addr), len);
  ::listen(fd, 1);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// A one-connection server on 127.0.0.1 that records every byte it receives and can send.
class CaptureServer {
public:
  explicit CaptureServer(std::string greeting = {}) : greeting_(std::move(greeting)) {
    listen_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~CaptureServer() {
    stop_ = true;
    thread_.join();
    if (client_ >= 0)
      ::close(client_);
    ::close(listen_);
  }
  int Port() const { return port_; }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }
  void Send(const std::string &bytes) {
    std::lock_guard lock(mutex_);
    pending_ += bytes;
  }
  bool Accepted() const { return client_ >= 0; }

private:
  void Run() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{client_ >= 0 ? client_.load() : listen_, POLLIN, 0};
      if (::poll(&fd, 1, 10) > 0) {
        if (client_ < 0) {
          client_ = ::accept(listen_, nullptr, nullptr);
          if (!greeting_.empty())
            ::send(client_, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
        } else {
          char buffer[1024];
          const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
          if (n <= 0)
            break;
          std::lock_guard lock(mutex_);
          received_.append(buffer, static_cast<size_t>(n));
        }
      }
      std::string out;
      {
        std::lock_guard lock(mutex_);
        out.swap(pending_);
      }
      if (!out.empty() && client_ >= 0)
        ::send(client_, out.data(), out.size(), MSG_NOSIGNAL);
    }
  }

  std::string greeting_;
  int listen_ = -1;
  std::atomic<int> client_{-1};
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_, pending_;
  std::thread thread_;
};

// The demo host on a free port of 127.0.0.1; it ends with its first session or the test.
class DemoHost : public testing::DemoHostProcess {
public:
  explicit DemoHost(const QStringList &flags = {}) : DemoHostProcess(Args(flags)) {}

private:
  static std::vector<std::string> Args(const QStringList &flags) {
    std::vector<std::string> args{"--once", "--timeout", "60"};
    for (const QString &flag : flags)
      args.push_back(flag.toStdString());
    return args;
  }
};

// A temporary program folder (LOOMWAY_HOME) and settings folder for each test.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid() && settings_.isValid());
    qputenv("LOOMWAY_HOME", home_.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    ErrorMessageHook = [this](QWidget *, const QString &text) { messages_.push_back(text); };
  }
  void TearDown() override {
    form_.reset();
    ErrorMessageHook = nullptr;
    QApplication::clipboard()->clear();
  }

  // A profile file: lines end in CR LF.
  void WriteProfile(const std::string &title, const std::string &lines) {
    std::ofstream(home_.filePath(QString::fromStdString(title) + ".lwy").toStdString(), std::ios::binary)
        << lines;
  }
  static std::string HostProfile(int port, const std::string &more = {}) {
    return "PORT=" + std::to_string(port) + "\r\nHOST=127.0.0.1\r\n" + more;
  }

  TLoomwayForm &Form() {
    if (!form_) {
      form_ = std::make_unique<TLoomwayForm>();
      Prepare(*form_);
      form_->show();
      form_->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }
    return *form_;
  }

  // Called on a new form before it is shown (to attach more to it, as the program does).
  virtual void Prepare(TLoomwayForm &) {}

  std::string HomePath(const std::string &name) const {
    return home_.filePath(QString::fromStdString(name)).toStdString();
  }

  QTemporaryDir home_, settings_;
  std::unique_ptr<TLoomwayForm> form_;
  std::vector<QString> messages_;
};

} // namespace loomway::test
