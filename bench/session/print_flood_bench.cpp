// A printing profile under a host's print floods, over the real telnet client into a terminal
// whose printer port feeds the session, with a fake `lp` that counts its jobs: a full screen
// followed by 100,000 ESC [ i, and a passthrough job of 300 MiB. The peak growth of resident
// memory over the idle session is the figure; the screen prints make one job.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "platform/telnet_client.h"

namespace loomway::bench {
namespace {

// An `lp` first on PATH that counts its jobs and the bytes of each, and keeps nothing.
class CountingLp {
public:
  CountingLp() {
    const std::string script = folder_ / "lp";
    std::ofstream(script) << "#!/bin/sh\ndir='" + folder_.Path() +
                                 "'\n"
                                 "n=$(( $(cat \"$dir/count\" 2>/dev/null || echo 0) + 1 ))\n"
                                 "echo $n > \"$dir/count\"\n"
                                 "wc -c > \"$dir/bytes$n\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  int Jobs() const { return std::atoi(Read("count").c_str()); }
  double Bytes(int n) const { return std::atof(Read("bytes" + std::to_string(n)).c_str()); }

private:
  std::string Read(const std::string &name) const {
    std::ifstream in(folder_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testing::TempFolder folder_;
  testing::ScopedEnv path_{"PATH", (folder_.Path() + ":" + std::getenv("PATH")).c_str()};
};

// A printing session connected to a peer on 127.0.0.1; the peak of memory starts at the idle
// session.
struct PrintBench {
  PrintBench() {
    const int port = listener.Port();
    std::ofstream(root / "Bench.lwy", std::ios::binary)
        << "HOST=127.0.0.1\r\nPORT=" << port << "\r\nPRINTTO=command\r\n";
    session = std::make_unique<TLoomwaySession>(view, loop, std::make_unique<TIdTelnet>(), clock);
    session->ExeFolder = root.Path();
    session->ChooseProfile("Bench");
    session->GoOrStop();
    if (!session->Connection().Connected())
      throw std::runtime_error("the session did not connect");
    memory.Reset();
    start = Clock::now();
  }
  ~PrintBench() {
    session->EndSession();
    session.reset();
  }
  void RunUntil(const std::function<bool()> &done) {
    if (!loop.RunUntil(done, std::chrono::seconds(300)))
      throw std::runtime_error("the session did not finish in time");
  }
  // Every job printed: the screens' job is released by the session's timer once they stop.
  void PrintAll() {
    std::this_thread::sleep_for(2 * TPrintQueue::kMergeGap);
    session->Tick();
    RunUntil([this] {
      const auto &jobs = session->PrintJobs();
      return std::none_of(jobs.begin(), jobs.end(), [](const TPrintJobRecord &job) { return job.Running; });
    });
  }

  LoopbackListener listener;
  LoopbackSender host{listener};
  CountingLp lp;
  testing::TempFolder root;
  testing::FakeView view;
  TEventLoop loop;
  TSystemClock clock;
  std::unique_ptr<TLoomwaySession> session;
  PeakMemory memory;
  Clock::time_point start;
};

void BM_ScreenPrintFlood(benchmark::State &state) {
  std::string screen = "\x1b[H\x1b[2J";
  for (int row = 1; row <= 25; ++row) {
    std::string line = "Row " + std::to_string(row) + " of a full screen ";
    line.resize(80, '#');
    screen += "\x1b[" + std::to_string(row) + ";1H" + line;
  }
  std::string flood;
  for (int i = 0; i < 100000; ++i)
    flood += "\x1b[i";
  for (auto _ : state) {
    PrintBench bench;
    const std::string bytes = screen + flood;
    bench.host.Send(bytes);
    bench.RunUntil([&] { return bench.session->Terminal().BytesHandled() >= bytes.size(); });
    bench.PrintAll();
    state.SetIterationTime(Seconds(Clock::now() - bench.start).count());
    Report("printflood.peak_bytes", static_cast<double>(bench.memory.Growth()));
    Report("printflood.lp_jobs", bench.lp.Jobs());
    Report("printflood.job_bytes", bench.lp.Bytes(1));
    bench.host.Wait();
  }
}

BENCHMARK(BM_ScreenPrintFlood)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PassthroughJob(benchmark::State &state) {
  constexpr std::size_t kBlock = kMiB, kBlocks = 300;
  std::string block;
  for (int number = 1; block.size() < kBlock; ++number)
    block += "Report line " + std::to_string(number) + "\r\n";
  block.resize(kBlock);
  for (auto _ : state) {
    PrintBench bench;
    LoopbackSender &host = bench.host;
    const std::string begin = "\x1b[5i", end = "\x1b[4i";
    std::size_t sent = 0;
    host.Send(begin);
    host.Wait();
    sent += begin.size();
    for (std::size_t i = 0; i < kBlocks; ++i) {
      host.Send(block);
      sent += block.size();
      bench.RunUntil([&] { return bench.session->Terminal().BytesHandled() >= sent; }); // the window keeps up
      host.Wait();
    }
    host.Send(end);
    sent += end.size();
    bench.RunUntil([&] {
      return bench.session->Terminal().BytesHandled() >= sent && !bench.session->PrintJobs().empty();
    });
    bench.PrintAll();
    state.SetIterationTime(Seconds(Clock::now() - bench.start).count());
    Report("passthrough.peak_bytes", static_cast<double>(bench.memory.Growth()));
    Report("passthrough.job_bytes", bench.lp.Bytes(1));
    host.Wait();
  }
}

BENCHMARK(BM_PassthroughJob)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace loomway::bench
