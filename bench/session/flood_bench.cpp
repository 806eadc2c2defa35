// A flood of 16 MiB of text from the host, through the telnet client and the receive path into
// the terminal's queue, against the throttle's ceiling: the reader pauses 10 ms after every
// 101st chunk, so with full reads of 1024 bytes the text cannot arrive faster than 101 KiB per
// 10 ms.
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace loomway::bench {
namespace {

constexpr std::size_t kFloodBytes = 16 * kMiB;

const std::string &FloodText() {
  static const std::string text = [] {
    std::string made;
    made.reserve(kFloodBytes);
    for (int number = 1; made.size() < kFloodBytes; ++number) {
      std::string line = "Flood line " + std::to_string(number) + " ";
      line.resize(78, 'x');
      made += line + "\r\n";
    }
    made.resize(kFloodBytes);
    return made;
  }();
  return text;
}

void BM_TextFlood(benchmark::State &state) {
  const std::string &text = FloodText();
  LoopbackListener listener;
  LoopbackSender host(listener);
  BenchSession bench(listener.Port());
  std::vector<double> rounds;
  std::size_t chunks = 0;
  for (auto _ : state) {
    const std::size_t drained = bench.Drained();
    const std::size_t chunksBefore = bench.View.Chunks();
    const auto start = Clock::now();
    host.Send(text);
    bench.RunUntil([&] { return bench.Drained() - drained >= text.size(); });
    rounds.push_back(Seconds(Clock::now() - start).count());
    state.SetIterationTime(rounds.back());
    chunks = bench.View.Chunks() - chunksBefore;
    host.Wait();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["chunks"] = static_cast<double>(chunks);
  Report("flood.seconds", Median(rounds));
  Report("flood.bytes", static_cast<double>(text.size()));
  Report("flood.chunks", static_cast<double>(chunks));
}

BENCHMARK(BM_TextFlood)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A host pushing 300 MiB while the window thread stops for 5 s once the flood runs: the reader
// holds off while a few MiB wait for the window, so TCP holds the host back and memory stays
// flat. The peak growth of resident memory over the whole flood is the figure.
void BM_StalledWindowFlood(benchmark::State &state) {
  constexpr std::size_t kBlock = kMiB, kBlocks = 300;
  const std::string block = FloodText().substr(0, kBlock);
  for (auto _ : state) {
    LoopbackListener listener;
    LoopbackSender host(listener);
    BenchSession bench(listener.Port());
    PeakMemory memory;
    memory.Reset();
    const auto start = Clock::now();
    std::thread pusher([&] {
      for (std::size_t i = 0; i < kBlocks; ++i) {
        host.Send(block);
        host.Wait();
      }
    });
    bench.RunUntil([&] { return bench.Drained() >= 16 * kMiB; });
    std::this_thread::sleep_for(std::chrono::seconds(5)); // the window thread is busy elsewhere
    bench.RunUntil([&] { return bench.Drained() >= kBlock * kBlocks; });
    pusher.join();
    state.SetIterationTime(Seconds(Clock::now() - start).count());
    Report("stall.bytes", static_cast<double>(kBlock * kBlocks));
    Report("stall.peak_bytes", static_cast<double>(memory.Growth()));
  }
}

BENCHMARK(BM_StalledWindowFlood)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace loomway::bench
