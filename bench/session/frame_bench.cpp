// An item content frame of 10 MiB from the host, through the telnet client and the receive path
// into its file, against the same bytes through the loopback socket alone (read 1024 bytes at a
// time, as the client reads), and how far resident memory rises while the frame is handled.
// Then frames of 60 MiB in the shapes that cost most per byte (nothing but line ends, for a
// response and for an item, and one line as long as the frame): the peak growth of resident
// memory against the frame's size and the time taken, through the socket and handed to the
// receive path directly (without the chunks that pile up while the window thread is busy).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_support.h"
#include "tools/demo-host/demo_host.h"

namespace loomway::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFrameBytes = 10 * kMiB;
constexpr std::size_t kLineBytes = 80;

// A frame as the host sends it, and the file it becomes in the data folder.
struct Frame {
  const char *Name;
  std::string Bytes;
  std::string File;
  std::size_t FileBytes = 0;
};

// The host's item frame for request "1": the item's name, then lines of 80 bytes.
const Frame &TheFrame() {
  static const Frame frame = [] {
    Frame made{"item of 80-byte lines", {}, "ITEM"};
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

constexpr std::size_t kShapeBytes = 60 * kMiB;
constexpr std::size_t kReadBytes = 1024; // what the telnet client reads at a time

// The 16 header lines of a host frame of this kind for request "1", ending in a field separator.
std::string FrameHeader(const std::string &kind) {
  const std::string frame = demo::HostFrame(kind, "1", {""});
  return frame.substr(0, frame.size() - 1);
}

// Fills the frame to kShapeBytes with `fill`, then ends it; each fill byte gives
// `fileBytesPerFill` bytes of the file, or, for 0, the fill is one line.
Frame Shape(const char *name, std::string head, char fill, std::string file, std::size_t fileBytesPerFill) {
  Frame shape{name, std::move(head), std::move(file)};
  const std::size_t count = kShapeBytes - shape.Bytes.size() - 1;
  shape.Bytes.append(count, fill);
  shape.Bytes.push_back('\x9B');
  shape.FileBytes = fileBytesPerFill == 0 ? count + 2 : count * fileBytesPerFill;
  return shape;
}

const std::vector<Frame> &Shapes() {
  static const std::vector<Frame> shapes = [] {
    std::vector<Frame> made;
    // Every byte a line end: each one an empty line of the response, written as CR LF.
    made.push_back(Shape("response of line ends", FrameHeader("1"), '\n', "1.resp", 2));
    // The same for an item, whose first payload line names its file.
    made.push_back(Shape("item of line ends", FrameHeader("6.9") + "ITEM\x03", '\n', "ITEM", 2));
    // One line as long as the frame.
    made.push_back(Shape("response of one line", FrameHeader("1"), 'x', "1.resp", 0));
    return made;
  }();
  return shapes;
}

// Runs the rounds: `handle` passes the frame to a session whose data folder is `data` and returns
// once the frame is handled. Reports the median time and the peak growth of resident memory (the
// kernel's high-water mark, restarted before each round) under `key`.
void MeasureFrame(benchmark::State &state, const Frame &frame, const std::string &data,
                  const std::function<void()> &handle, const std::string &key) {
  state.SetLabel(frame.Name);
  const fs::path file = data + frame.File, response = data + "1.resp";
  PeakMemory memory;
  std::size_t peak = 0;
  std::vector<double> rounds;
  for (auto _ : state) {
    fs::remove(file);
    fs::remove(response);
    memory.Reset();
    const auto start = Clock::now();
    handle();
    rounds.push_back(Seconds(Clock::now() - start).count());
    state.SetIterationTime(rounds.back());
    peak = std::max(peak, memory.Growth());
    if (fs::file_size(file) != frame.FileBytes || !fs::exists(response)) {
      state.SkipWithError("the frame's file or its response is wrong");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.Bytes.size()));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak) / kMiB;
  state.counters["peak_per_frame_byte"] = static_cast<double>(peak) / static_cast<double>(frame.Bytes.size());
  Report(key + ".seconds", Median(rounds));
  Report(key + ".peak_bytes", static_cast<double>(peak));
  Report(key + ".bytes", static_cast<double>(frame.Bytes.size()));
}

// The frame from a host on loopback through the telnet client's reader and the window thread.
void MeasureThroughSocket(benchmark::State &state, const Frame &frame, const std::string &key) {
  LoopbackListener listener;
  LoopbackSender host(listener);
  BenchSession bench(listener.Port());
  const auto handle = [&] {
    const int handled = bench.View.TerminalFocused; // every host frame focuses the terminal
    host.Send(frame.Bytes);
    bench.RunUntil([&] { return bench.View.TerminalFocused > handled; });
    host.Wait();
  };
  MeasureFrame(state, frame, bench.Data, handle, key);
}

void BM_ItemFrameToFile(benchmark::State &state) {
  MeasureThroughSocket(state, TheFrame(), "frame");
}

void BM_FrameShape(benchmark::State &state) {
  MeasureThroughSocket(state, Shapes().at(static_cast<std::size_t>(state.range(0))),
                       "shape." + std::to_string(state.range(0)));
}

// The same frames handed to the receive path 1024 bytes at a time, each chunk taken as soon as
// it is read: what the frame itself costs, without chunks that wait for a busy window thread.
void BM_FrameShapeReceivePath(benchmark::State &state) {
  const Frame &frame = Shapes().at(static_cast<std::size_t>(state.range(0)));
  testing::TempFolder root;
  std::ofstream(root / "Bench.lwy", std::ios::binary) << "HOST=127.0.0.1\r\n";
  fs::create_directories(root / "Bench");
  testing::FakeView view;
  TEventLoop loop;
  testing::FakeClock clock;
  TLoomwaySession session(view, loop, std::make_unique<testing::FakeConnection>(), clock);
  session.ExeFolder = root.Path();
  session.ChooseProfile("Bench");
  session.GoOrStop();
  const auto handle = [&] {
    for (std::size_t at = 0; at < frame.Bytes.size(); at += kReadBytes)
      session.ReceiveChunk(frame.Bytes.substr(at, kReadBytes));
  };
  MeasureFrame(state, frame, root / "Bench/", handle, "direct." + std::to_string(state.range(0)));
}

void BM_ItemFrameSocketAlone(benchmark::State &state) {
  const Frame &frame = TheFrame();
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
BENCHMARK(BM_FrameShape)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FrameShapeReceivePath)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
} // namespace loomway::bench
