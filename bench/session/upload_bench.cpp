// An upload of a 50,000-line item to the demo host, which asks for every next batch at once,
// against the rate that the 5 ms pause after each batch of 50 lines allows (plus the 200 ms
// pause between the upload frame and the first batch). Started as the editor starts it: a
// "copy" request file found by the timer's poll; done when the host's response file appears.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "bench_support.h"
#include "tools/demo-host/demo_host.h"

namespace loomway::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kItemLines = 50000;
// The editor's request to copy its item ITEM to the host; the poll puts the id in field 3.
constexpr std::string_view kCopyRequest = "\x9FVellix\x03"
                                          "11\x03"
                                          "0\x03"
                                          "copy\x03"
                                          "winvellixdata ITEM (o\x03\x9B\r\n";

// The demo host on a thread of its own, without the login dialogue, for one connection.
class DemoHostThread {
public:
  explicit DemoHostThread(LoopbackListener &listener)
      : thread_([this, &listener] {
          const int fd = listener.Accept(std::chrono::seconds(10));
          if (fd >= 0)
            demo::RunSession(fd, options_, store_, stop_);
        }) {}
  ~DemoHostThread() {
    stop_ = true;
    thread_.join();
  }

private:
  demo::DemoOptions options_ = [] {
    demo::DemoOptions options;
    options.Login = false;
    options.IdleSeconds = 120;
    return options;
  }();
  demo::ItemStore store_{10};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_ItemUpload(benchmark::State &state) {
  LoopbackListener listener;
  DemoHostThread host(listener);
  BenchSession bench(listener.Port());
  TLoomwaySession &session = *bench.Session;
  // At the host's prompt, start its editor verb; its announcement frame opens the bridge.
  bench.RunUntil([&] { return bench.Recent().ends_with(":"); });
  session.Connection().WriteLn("Vellix.command");
  bench.RunUntil([&] { return session.Bridge().EditorSessionActive; });

  {
    std::ofstream item(bench.Data + "ITEM", std::ios::binary);
    for (int line = 1; line <= kItemLines; ++line)
      item << "Line " << line << " of the uploaded item, with some text after it\r\n";
  }
  std::vector<double> rounds;
  int round = 0;
  for (auto _ : state) {
    const std::string id = std::to_string(++round);
    std::ofstream(bench.Data + id + ".cmd", std::ios::binary) << kCopyRequest;
    const fs::path response = bench.Data + id + ".resp";
    const auto start = Clock::now();
    session.Tick();
    bench.RunUntil([&] { return !session.Bridge().UploadActive && fs::exists(response); });
    rounds.push_back(Seconds(Clock::now() - start).count());
    state.SetIterationTime(rounds.back());
    std::ifstream answer(response, std::ios::binary);
    std::string text;
    std::getline(answer, text);
    if (text != "[805] 1 item copied\r") {
      state.SkipWithError(("the host answered " + text).c_str());
      return;
    }
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kItemLines), benchmark::Counter::kIsRate);
  Report("upload.seconds", Median(rounds));
  Report("upload.lines", kItemLines);
}

BENCHMARK(BM_ItemUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace loomway::bench
