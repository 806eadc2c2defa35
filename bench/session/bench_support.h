// What the session benchmarks share: a loopback peer that sends prepared bytes on request, a
// window stand-in whose terminal queue is drained by the window thread, a session wired to them
// over the real telnet client, peak memory probes and the table of figures printed at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/session.h"
#include "terminal/queues.h"
#include "tests/fakes/session_fakes.h"
#include "tests/support/temp_folder.h"

namespace loomway::bench {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

inline constexpr std::size_t kMiB = 1024 * 1024;

// A listening socket on 127.0.0.1 with a port the system picked.
class LoopbackListener {
public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener &) = delete;
  LoopbackListener &operator=(const LoopbackListener &) = delete;
  int Port() const { return port_; }
  // The next connection, or -1 when none came within the time-out.
  int Accept(std::chrono::milliseconds timeout);

private:
  int fd_ = -1;
  int port_ = 0;
};

// A plain socket connected to 127.0.0.1:port; throws when it cannot connect.
int ConnectLoopback(int port);

// The peer of one connection: each Send() call hands its bytes to a thread that writes them
// all to the socket; Wait() returns once they are written. The connection ends with the object.
class LoopbackSender {
public:
  explicit LoopbackSender(LoopbackListener &listener);
  ~LoopbackSender();
  LoopbackSender(const LoopbackSender &) = delete;
  LoopbackSender &operator=(const LoopbackSender &) = delete;
  void Send(const std::string &bytes); // the string must live until it is written
  void Wait();

private:
  void Run(LoopbackListener &listener);

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::string *pending_ = nullptr;
  bool stop_ = false;
  int fd_ = -1;
  std::thread thread_;
};

// The window: widgets recorded by the test fake, and the received chunks counted.
class BenchView : public testing::FakeView {
public:
  void SetChunkLabel(const std::string &text) override;
  std::size_t Chunks() const { return chunks_; } // received chunks handled

private:
  std::size_t chunks_ = 0; // window thread only
};

// A session connected to a peer already waiting on 127.0.0.1:port, its program folder holding
// the profile "Bench" and its data folder.
struct BenchSession {
  explicit BenchSession(int port);
  // Runs the window thread until `done` holds; throws when it does not within the time-out.
  void RunUntil(const std::function<bool()> &done, std::chrono::seconds timeout = std::chrono::seconds(120));
  // Bytes the terminal took from its queue, and the text of its cursor row up to the cursor.
  std::size_t Drained() const { return Session->Terminal().BytesHandled(); }
  std::string Recent() const;

  testing::TempFolder Root;
  std::string Data;
  TEventLoop Loop;
  BenchView View;
  TSystemClock SystemClock;
  std::unique_ptr<TLoomwaySession> Session;
};

// Peak resident memory: Reset() starts a new peak at the current size; Growth() is how far it
// rose since. The first round shows the most: later ones reuse what the allocator kept.
class PeakMemory {
public:
  void Reset();
  std::size_t Growth() const;

private:
  std::size_t start_ = 0;
};

// Figures measured by the benchmarks, printed with their targets after the run.
void Report(const std::string &key, double value);
double Reported(const std::string &key); // NaN when not measured

// The middle one of the round times.
double Median(std::vector<double> seconds);

} // namespace loomway::bench
