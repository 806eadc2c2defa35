// An item content frame of 10 MiB from the host, through the telnet client and the receive path
// into its file, against the same bytes through the loopback socket alone (read 1024 bytes at a
// time, as the client reads), and how far resident memory rises while the frame is handled.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_support.h"
#include "tools/demo-host/demo_host.h"

namespace loomway::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFrameBytes = 10 * kMiB;
constexpr std::size_t kLineBytes = 80;

struct ItemFrame {
  std::string Bytes; // the frame as the host sends it
  std::size_t FileBytes = 0;
};

// The host's item frame for request "1": the item's name, then lines of 80 bytes.
const ItemFrame &TheFrame() {
  static const ItemFrame frame = [] {
    ItemFrame made;
    std::vector<std::string> payload{"ITEM"};
    for (std::size_t total = 0; total + kLineBytes + 1 < kFrameBytes - 64; total += kLineBytes + 1) {
      std::string line = "Line " + std::to_string(payload.size()) + " ";
      line.resize(kLineBytes, '.');
      payload.push_back(std::move(line));
      made.FileBytes += kLineBytes + 2; // written with CR LF
    }
    made.Bytes = demo::HostFrame("6.9", "1", payload);
    return made;
  }();
  return frame;
}

void BM_ItemFrameToFile(benchmark::State &state) {
  const ItemFrame &frame = TheFrame();
  LoopbackListener listener;
  LoopbackSender host(listener);
  BenchSession bench(listener.Port());
  const fs::path item = bench.Data + "ITEM", response = bench.Data + "1.resp";
  PeakMemory memory;
  std::size_t peak = 0;
  std::vector<double> rounds;
  for (auto _ : state) {
    fs::remove(item);
    fs::remove(response);
    const int handled = bench.View.TerminalFocused; // every host frame focuses the terminal
    memory.Reset();
    const auto start = Clock::now();
    host.Send(frame.Bytes);
    bench.RunUntil([&] { return bench.View.TerminalFocused > handled; });
    rounds.push_back(Seconds(Clock::now() - start).count());
    state.SetIterationTime(rounds.back());
    peak = std::max(peak, memory.Growth());
    host.Wait();
    if (fs::file_size(item) != frame.FileBytes || !fs::exists(response)) {
      state.SkipWithError("the item file or its response is wrong");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.Bytes.size()));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak) / kMiB;
  Report("frame.seconds", Median(rounds));
  Report("frame.peak_bytes", static_cast<double>(peak));
  Report("frame.bytes", static_cast<double>(frame.Bytes.size()));
}

void BM_ItemFrameSocketAlone(benchmark::State &state) {
  const ItemFrame &frame = TheFrame();
  LoopbackListener listener;
  LoopbackSender host(listener);
  const int fd = ConnectLoopback(listener.Port());
  std::vector<double> rounds;
  char buffer[1024];
  for (auto _ : state) {
    const auto start = Clock::now();
    host.Send(frame.Bytes);
    std::size_t received = 0;
    while (received < frame.Bytes.size()) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      received += static_cast<std::size_t>(n);
    }
    rounds.push_back(Seconds(Clock::now() - start).count());
    state.SetIterationTime(rounds.back());
    host.Wait();
    if (received != frame.Bytes.size()) {
      state.SkipWithError("the connection ended early");
      break;
    }
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.Bytes.size()));
  Report("socket.seconds", Median(rounds));
}

BENCHMARK(BM_ItemFrameSocketAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_ItemFrameToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
} // namespace loomway::bench
