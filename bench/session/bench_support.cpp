/*
 * Gives the benchmarks a host peer on a loopback socket, a session connected to that peer, memory
 * probes read from /proc, and a process-wide table of figures. LoopbackSender's thread accepts one
 * connection from the listener, then repeatedly waits for a string pointer from Send. It writes
 * the bytes and clears the pointer, which releases Wait.
 */
#include "bench_support.h"

#include "platform/telnet_client.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loomway::bench {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  // With port 0, bind picks a free port; getsockname in the listener reads it back.
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

[[noreturn]] void Fail(const std::string &what) {
  // errno is read here, so this must be called straight after the call that failed.
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t StatusBytes(const std::string &name) {
  // A line such as "VmHWM:    2048 kB" gives 2048 × 1024 = 2097152. stoull skips the blanks and
  // stops at " kB". A missing name gives 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, name.size() + 1, name + ":") == 0)
      return std::stoull(line.substr(name.size() + 1)) * 1024;
  return 0;
}

std::map<std::string, double> &Figures() {
  // A function-local static, so the table exists whenever the first Report runs.
  static std::map<std::string, double> figures;
  return figures;
}

} // namespace

LoopbackListener::LoopbackListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0)
    Fail("socket");
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    Fail("listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  ::close(fd_);
}

int LoopbackListener::Accept(std::chrono::milliseconds timeout) {
  pollfd ready{fd_, POLLIN, 0};
  // Gives -1 on a time-out or a poll error; accept4 can also give -1.
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1)
    return -1;
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    Fail("connect to 127.0.0.1");
  return fd;
}

// thread_ is the last member, so the mutex, the condition and the flags are built before the
// thread uses them.
LoopbackSender::LoopbackSender(LoopbackListener &listener) : thread_([this, &listener] { Run(listener); }) {}

LoopbackSender::~LoopbackSender() {
  {
    std::lock_guard lock(mutex_);
    // stop_ is set under the lock so a Run waiting on the condition sees it. join then waits for
    // any send in progress, or up to 10 s for a pending Accept.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void LoopbackSender::Send(const std::string &bytes) {
  {
    std::lock_guard lock(mutex_);
    // Only the pointer is kept. A second Send before Wait replaces a string that has not yet been
    // taken.
    pending_ = &bytes;
  }
  changed_.notify_all();
}

void LoopbackSender::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_ == nullptr || stop_; });
}

void LoopbackSender::Run(LoopbackListener &listener) {
  // With no connection (-1), each Send is still cleared without writing, so Wait keeps returning.
  fd_ = listener.Accept(std::chrono::seconds(10));
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ != nullptr || stop_; });
    if (stop_)
      break;
    const std::string &bytes = *pending_;
    // The lock is dropped during the writes so Send, Wait and the destructor can take the mutex
    // meanwhile.
    lock.unlock();
    for (std::size_t done = 0; fd_ >= 0 && done < bytes.size();) {
      // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. On any error the rest
      // of the string is dropped.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    lock.lock();
    pending_ = nullptr;
    changed_.notify_all();
  }
  if (fd_ >= 0)
    ::close(fd_);
}

void BenchView::SetChunkLabel(const std::string &text) {
  FakeView::SetChunkLabel(text);
  ++chunks_;
}

BenchSession::BenchSession(int port) : Data(Root / "Bench/") {
  std::filesystem::create_directories(Data);
  // The profile file is written before the session chooses "Bench"; it points the session at this
  // listener's port.
  std::ofstream(Root / "Bench.lwy", std::ios::binary) << "HOST=127.0.0.1\r\nPORT=" << port << "\r\n";
  Session = std::make_unique<TLoomwaySession>(View, Loop, std::make_unique<TIdTelnet>(), SystemClock);
  Session->ExeFolder = Root.Path();
  Session->ChooseProfile("Bench");
  Session->GoOrStop();
  if (!Session->Connection().Connected())
    throw std::runtime_error("the session did not connect");
}

std::string BenchSession::Recent() const {
  TIpTerminalBuffer &buffer = Session->Terminal().Buffer();
  const int col = buffer.CursorCol();
  // The slice runs from column 1 up to the column before the cursor. For example, with the cursor
  // at column 5 it covers columns 1–4; at column 1 it is empty.
  return col > 1 ? buffer.RowText(buffer.AbsoluteCursorRow(), 1, col - 1) : std::string();
}

void BenchSession::RunUntil(const std::function<bool()> &done, std::chrono::seconds timeout) {
  if (!Loop.RunUntil(done, timeout))
    throw std::runtime_error("the session did not finish in time");
}

void PeakMemory::Reset() {
  // Writing 5 restarts the kernel's peak (VmHWM) at the current resident size.
  std::ofstream("/proc/self/clear_refs") << "5";
  start_ = StatusBytes("VmRSS");
}

std::size_t PeakMemory::Growth() const {
  const std::size_t peak = StatusBytes("VmHWM");
  // Clamped to 0 when the peak stayed below the starting size.
  return peak > start_ ? peak - start_ : 0;
}

void Report(const std::string &key, double value) {
  Figures()[key] = value;
}

double Median(std::vector<double> seconds) {
  // No rounds give NaN, the same value a figure that was never reported has.
  if (seconds.empty())
    return std::nan("");
  std::sort(seconds.begin(), seconds.end());
  // With an even count this takes the upper middle: for 4 rounds it takes index 2.
  return seconds[seconds.size() / 2];
}

double Reported(const std::string &key) {
  const auto found = Figures().find(key);
  return found == Figures().end() ? std::nan("") : found->second;
}

} // namespace loomway::bench
