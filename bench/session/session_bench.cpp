// The session core's throughput: an item frame into its file against the bare loopback, an
// upload against the pace its 5 ms pauses allow, a flood against the reader's throttle.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/session.h"
#include "app/telnet_connection.h"
#include "bridge/bridge_fixture.h"

namespace loomway::testing {
namespace {

constexpr std::size_t kItemBytes = 10u << 20;
constexpr std::size_t kFloodBytes = 16u << 20;
// Slice size for the socket reads and the ReceiveChunk calls, and the read size behind the
// throttle ceiling.
constexpr std::size_t kChunk = 1024;

std::string ItemFrame() {
  std::vector<std::string> payload{"ITEM"};
  std::size_t size = 0;
  for (int i = 0; size < kItemBytes; ++i) {
    payload.push_back("line " + std::to_string(i) + std::string(70, '.'));
    size += payload.back().size() + 1;
  }
  return HostFrame("6.9", "r1", payload);
}

// A listener on 127.0.0.1 that sends `bytes` to its first client, then closes.
class LoopbackSender {
public:
  // Port zero, left by the value-initialized address, lets the system pick a free port, which
  // getsockname then reads back.
  explicit LoopbackSender(std::string bytes) : bytes_(std::move(bytes)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Only the first accepted client is served; write may take fewer bytes than asked, so the loop
    // resumes at done until all are out or a write fails.
    thread_ = std::thread([this] {
      const int client = ::accept(listener_, nullptr, nullptr);
      for (std::size_t done = 0; client >= 0 && done < bytes_.size();) {
        const ssize_t n = ::write(client, bytes_.data() + done, bytes_.size() - done);
        if (n <= 0)
          break;
        done += static_cast<std::size_t>(n);
      }
      ::shutdown(client, SHUT_WR);
      // The write side is shut first, which gives the client end of file; reading until the client
      // closes keeps the close from leaving received bytes unread, which on TCP can turn it into a
      // reset.
      char drain[256];
      while (::read(client, drain, sizeof drain) > 0) {
      }
      ::close(client);
    });
  }
  // The join returns only once a client has been accepted and served, so each sender must be
  // connected to before it is destroyed.
  ~LoopbackSender() {
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

private:
  std::string bytes_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The baseline: the same frame through a bare socket with no session; each pass builds a fresh
// sender, so listening and accepting are timed too.
void BM_LoopbackOnly(benchmark::State &state) {
  const std::string frame = ItemFrame();
  for (auto _ : state) {
    LoopbackSender sender(frame);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(sender.Port()));
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    char buffer[kChunk];
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      total += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
// Real time, since the work is spread over the sender's thread and time blocked in read.
BENCHMARK(BM_LoopbackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The receive path of the window thread alone, chunk by chunk, down to the written file.
void BM_ItemFrameToFile(benchmark::State &state) {
  TempFolder root;
  FakeView view;
  TEventLoop loop;
  FakeClock clock;
  auto *link = new FakeConnection;
  link->IsConnected = true;
  TLoomwaySession session(view, loop, std::unique_ptr<THostConnection>(link), clock);
  session.ExeFolder = root.Path();
  session.ConnectToComboChange("Bench");
  std::filesystem::create_directories(session.DataFolder());
  const std::string frame = ItemFrame();
  for (auto _ : state) {
    // The last slice is shorter because substr clamps; a 10,485,761-byte frame would take 10,241
    // calls.
    for (std::size_t at = 0; at < frame.size(); at += kChunk)
      session.ReceiveChunk(frame.substr(at, kChunk));
    // Deleting r1.resp stays out of the timing.
    state.PauseTiming();
    std::filesystem::remove(session.DataFolder() + "r1.resp");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ItemFrameToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50,000 lines to a host that asks for the next batch at once; the pauses allow 10,000 lines/s.
void BM_Upload50kLines(benchmark::State &state) {
  TempFolder root;
  FakeView view;
  TEventLoop loop;
  // A real clock, unlike the fake one above, so the pauses between batches take real time.
  TSystemClock clock;
  auto *link = new FakeConnection;
  link->IsConnected = true;
  TLoomwaySession session(view, loop, std::unique_ptr<THostConnection>(link), clock);
  session.ExeFolder = root.Path();
  session.ConnectToComboChange("Bench");
  std::filesystem::create_directories(session.DataFolder());
  std::string item;
  for (int i = 0; i < 50000; ++i)
    item += "line " + std::to_string(i) + " of the item\r\n";
  WriteFile(session.DataFolder() + "ITEM", item);
  for (auto _ : state) {
    session.Bridge().PrepareUpload("ITEM");
    session.Bridge().SendUploadBatch();
    // Each "\x04" stands in for the host asking for the next batch at once, until UploadQueue is
    // empty.
    while (!session.Bridge().UploadQueue.empty())
      session.ReceiveChunk("\x04");
    session.ReceiveChunk("\x06");
    link->Sent.clear();
  }
  state.counters["lines/s"] =
      benchmark::Counter(50001.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The pause pace's time, 5.0001 s a pass, over the time taken: 1.0 matches 10,000 lines/s, and a
  // 10 s pass reports about 0.5.
  state.counters["of_pause_pace"] = benchmark::Counter(
      50001.0 / 10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Upload50kLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// 16 MiB of text through the real telnet client and the receive path into the terminal's
// queue; the throttle allows at most 101 reads of 1024 bytes per 10 ms pause.
void BM_Flood16MiB(benchmark::State &state) {
  TempFolder root;
  std::string text;
  for (int i = 0; text.size() < kFloodBytes; ++i)
    text += "flood line " + std::to_string(i) + std::string(60, '-') + "\r\n";
  text.resize(kFloodBytes);
  for (auto _ : state) {
    LoopbackSender sender(text);
    FakeView view;
    // Reserving the whole flood keeps reallocation out of the time.
    view.TerminalText.reserve(kFloodBytes);
    TEventLoop loop;
    TSystemClock clock;
    TLoomwaySession session(view, loop, std::make_unique<TTelnetConnection>(), clock);
    session.ExeFolder = root.Path();
    WriteFile(root / "Flood.lwy", "HOST=127.0.0.1\r\nPORT=" + std::to_string(sender.Port()) + "\r\n");
    session.ConnectToComboChange("Flood");
    session.Button1Click();
    // Runs until the view holds all 16 MiB or 120 s pass.
    loop.RunUntil([&] { return view.TerminalText.size() >= kFloodBytes; }, std::chrono::seconds(120));
    session.Button1Click();
  }
  const double ceiling = 101.0 * kChunk / 0.010; // bytes per second
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFloodBytes));
  // 101 × 1024 bytes per 10 ms is 10,342,400 bytes/s, so 16 MiB takes about 1.62 s at the ceiling;
  // as a rate over the time taken, 1.0 means running at the ceiling and a 3.24 s pass reports 0.5.
  state.counters["of_throttle_ceiling"] =
      benchmark::Counter(static_cast<double>(kFloodBytes) / ceiling * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Flood16MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
} // namespace loomway::testing

BENCHMARK_MAIN();
