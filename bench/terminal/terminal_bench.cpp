// Receive throughput of the VT100 emulator against libvterm on the same generated streams.
//
//   loomway_terminal_bench [benchmark options]   MB/s of both and the ratio per corpus
//   loomway_terminal_bench --once ENGINE CORPUS SIZE
//                                                one pass of SIZE bytes through one engine, for
//                                                callgrind (see callgrind.sh)
#include "corpora.h"
#include "terminal/headless_terminal.h"
#include "terminal/vt100_emulator_ex.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace loomway;
using namespace loomway::bench;

namespace {

constexpr std::size_t kCorpusSize = 16u << 20;
// The telnet reader hands over at most this much at a time.
constexpr std::size_t kChunk = 1024;
constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr double kTargetRatio = 3.0;

// Ours as the program sets it up: 25 rows in 1000 stored rows.
struct Ours {
  HeadlessTerminal terminal;
  TIpVT100EmulatorEx emulator;
  Ours() {
    emulator.SetTerminal(&terminal);
    terminal.SetScrollbackRows(1000);
    terminal.SetRows(kRows);
    terminal.SetColumns(kCols);
  }
};

// libvterm with its screen layer, 8-bit input, and a scrollback that keeps a copy of each row
// pushed off the screen, as our store does.
struct Peer {
  VTerm *vt;
  std::vector<VTermScreenCell> scrollback;
  std::size_t next = 0;
  Peer() : vt(vterm_new(kRows, kCols)), scrollback(static_cast<std::size_t>(1000 - kRows) * kCols) {
    vterm_set_utf8(vt, 0);
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &Peer::PushLine, nullptr,
    };
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_reset(screen, 1);
  }
  ~Peer() { vterm_free(vt); }
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;
  static int PushLine(int cols, const VTermScreenCell *cells, void *user) {
    auto *self = static_cast<Peer *>(user);
    const std::size_t rows = self->scrollback.size() / kCols;
    std::memcpy(&self->scrollback[self->next * kCols], cells,
                sizeof(VTermScreenCell) * static_cast<std::size_t>(std::min(cols, kCols)));
    self->next = (self->next + 1) % rows;
    return 1;
  }
};

} // namespace

// Plain names so that callgrind can collect exactly these.
extern "C" __attribute__((noinline)) void loomway_bench_feed_ours(Ours *ours, const char *data,
                                                                  std::size_t size) {
  for (std::size_t at = 0; at < size; at += kChunk)
    ours->emulator.ProcessBlock(reinterpret_cast<const std::uint8_t *>(data) + at,
                                std::min(kChunk, size - at));
}

extern "C" __attribute__((noinline)) void loomway_bench_feed_vterm(Peer *peer, const char *data,
                                                                   std::size_t size) {
  for (std::size_t at = 0; at < size; at += kChunk)
    vterm_input_write(peer->vt, data + at, std::min(kChunk, size - at));
}

namespace {

const std::string &CorpusBytes(Corpus corpus) {
  static std::map<Corpus, std::string> cache;
  auto it = cache.find(corpus);
  if (it == cache.end())
    it = cache.emplace(corpus, MakeCorpus(corpus, kCorpusSize)).first;
  return it->second;
}

void BM_Ours(benchmark::State &state, Corpus corpus) {
  const std::string &data = CorpusBytes(corpus);
  auto ours = std::make_unique<Ours>();
  for (auto _ : state)
    loomway_bench_feed_ours(ours.get(), data.data(), data.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_LibVTerm(benchmark::State &state, Corpus corpus) {
  const std::string &data = CorpusBytes(corpus);
  auto peer = std::make_unique<Peer>();
  for (auto _ : state)
    loomway_bench_feed_vterm(peer.get(), data.data(), data.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// The console report, then one line per corpus with both rates and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // Processor time, so that other work on a shared machine does not tilt the ratio.
      if (run.run_type != Run::RT_Iteration || run.cpu_accumulated_time <= 0)
        continue;
      const std::string name = run.benchmark_name();
      const auto slash = name.find('/');
      const double rate = static_cast<double>(run.iterations) * kCorpusSize / run.cpu_accumulated_time / 1e6;
      rates_[name.substr(slash + 1)][name.substr(0, slash)] = rate;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-10s %12s %12s %8s  (target: ours at least %.0fx libvterm)\n", "corpus", "ours MB/s",
                "vterm MB/s", "ratio", kTargetRatio);
    for (const auto &[corpus, engines] : rates_) {
      const auto ours = engines.find("Ours");
      const auto peer = engines.find("LibVTerm");
      if (ours == engines.end() || peer == engines.end())
        continue;
      const double ratio = ours->second / peer->second;
      std::printf("%-10s %12.1f %12.1f %7.2fx  %s\n", corpus.c_str(), ours->second, peer->second, ratio,
                  ratio >= kTargetRatio ? "met" : "MISSED");
    }
  }

private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

int RunOnce(const char *engine, const char *corpusName, const char *sizeText) {
  const std::size_t size = std::strtoull(sizeText, nullptr, 10);
  for (Corpus corpus : kCorpora) {
    if (CorpusName(corpus) != corpusName)
      continue;
    const std::string data = MakeCorpus(corpus, size);
    if (std::strcmp(engine, "ours") == 0) {
      Ours ours;
      loomway_bench_feed_ours(&ours, data.data(), data.size());
    } else {
      Peer peer;
      loomway_bench_feed_vterm(&peer, data.data(), data.size());
    }
    std::printf("%zu\n", data.size());
    return 0;
  }
  std::fprintf(stderr, "unknown corpus %s\n", corpusName);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--once") == 0)
    return RunOnce(argv[2], argv[3], argv[4]);
  for (Corpus corpus : kCorpora) {
    const std::string name(CorpusName(corpus));
    benchmark::RegisterBenchmark(("Ours/" + name).c_str(), BM_Ours, corpus)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LibVTerm/" + name).c_str(), BM_LibVTerm, corpus)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
