// Receive throughput of the VT100 emulator against libvterm on the same generated streams: ours
// parsing alone (ProcessBlock), ours parsing and painting after each block as loomway-replay and
// the terminal control do (Replay), and libvterm's vterm_input_write with its screen layer.
// Besides, a data-entry form spelled for the Wyse 60 against the same form spelled for the VT100
// (Form/wy60, Form/vt100), both parsing alone.
//
//   loomway_terminal_bench [benchmark options]   MB/s of each and the ratios per corpus
//   loomway_terminal_bench --once ENGINE CORPUS SIZE
//                                                one pass of SIZE bytes through one engine (ours,
//                                                replay or vterm), for callgrind (callgrind.sh)
//   loomway_terminal_bench --dump CORPUS SIZE    the corpus's first SIZE bytes on standard output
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
// The 80/132 column switch costs per switch, so a smaller stream shows it.
constexpr std::size_t kDeccolmSize = 1u << 20;
// The telnet reader hands over at most this much at a time.
constexpr std::size_t kChunk = 1024;
constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr double kTargetRatio = 3.0;
// The column switch stream: ours within this many times libvterm's time.
constexpr double kDeccolmTimeRatio = 3.0;
// The UTF-8 text: replay within this many times the time of its ASCII twin.
constexpr double kUtf8TimeRatio = 2.0;
// The Wyse 60's form: at most this many times the time per screen of the VT100's.
constexpr double kFormTimeRatio = 2.0;
constexpr std::size_t kFormScreens = 2000;

// Ours as the program sets it up: 25 rows in 1000 stored rows.
struct Ours {
  HeadlessTerminal terminal;
  TIpVT100EmulatorEx emulator;
  explicit Ours(bool utf8) {
    if (utf8)
      emulator.HostCharSet = THostCharSet::Utf8;
    emulator.SetTerminal(&terminal.View());
    terminal.SetScrollbackRows(1000);
    terminal.SetRows(kRows);
    terminal.View().SetColumns(kCols);
  }
};

// libvterm with its screen layer, 8-bit input (UTF-8 for the UTF-8 corpora), and a scrollback that keeps a
// copy of each row pushed off the screen, as our store does.
struct Peer {
  VTerm *vt;
  std::vector<VTermScreenCell> scrollback;
  std::size_t next = 0;
  explicit Peer(bool utf8)
      : vt(vterm_new(kRows, kCols)), scrollback(static_cast<std::size_t>(1000 - kRows) * kCols) {
    vterm_set_utf8(vt, utf8 ? 1 : 0);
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

extern "C" __attribute__((noinline)) void loomway_bench_feed_replay(Ours *ours, const char *data,
                                                                    std::size_t size) {
  for (std::size_t at = 0; at < size; at += kChunk)
    ours->terminal.Receive(reinterpret_cast<const std::uint8_t *>(data) + at, std::min(kChunk, size - at));
}

extern "C" __attribute__((noinline)) void loomway_bench_feed_vterm(Peer *peer, const char *data,
                                                                   std::size_t size) {
  for (std::size_t at = 0; at < size; at += kChunk)
    vterm_input_write(peer->vt, data + at, std::min(kChunk, size - at));
}

namespace {

// Screens of a data-entry form: labels, fields in reverse video, a status row; on the Wyse 60
// the labels are protected and a second pass types into the fields in protect mode, on the
// VT100 the same text goes to the same cells by cursor addressing.
std::string FormStream(bool wyse) {
  std::string out;
  const auto at = [&](int row, int col) {
    if (wyse) {
      out += "\x1b=";
      out += static_cast<char>(row + 0x1F);
      out += static_cast<char>(col + 0x1F);
    } else {
      out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    }
  };
  for (std::size_t screen = 0; screen < kFormScreens; ++screen) {
    out += wyse ? "\x1b+" : "\x1b[H\x1b[J";
    for (int row = 2; row <= 22; ++row) {
      at(row, 3);
      out += wyse ? "\x1b)" : "";
      std::string label = "Field " + std::to_string(row) + " ";
      label.resize(22, '.'); // up to the field, so nothing unprotected lies between
      out += label;
      out += wyse ? "\x1b(" : "";
      at(row, 25);
      out += wyse ? "\x1bG4" : "\x1b[7m";
      out += "                    ";
      out += wyse ? "\x1bG0" : "\x1b[m";
    }
    out += wyse ? "\x1b&" : "";
    for (int row = 2; row <= 22; ++row) {
      at(row, wyse ? 3 : 25); // the Wyse skips the label to the field
      out += "value " + std::to_string(screen % 1000) + " row " + std::to_string(row);
    }
    out += wyse ? "\x1b'" : "";
    at(24, 1);
    out += "F1 Help  F2 Save  F3 Exit";
  }
  return out;
}

const std::string &FormBytes(bool wyse) {
  static const std::string kWyse = FormStream(true);
  static const std::string kVt100 = FormStream(false);
  return wyse ? kWyse : kVt100;
}

void BM_Form(benchmark::State &state, bool wyse) {
  const std::string &data = FormBytes(wyse);
  auto ours = std::make_unique<Ours>(false);
  SetUpProgramEmulator(ours->emulator, wyse ? TTerminalPersonality::Wyse60 : TTerminalPersonality::Vt100);
  for (auto _ : state)
    loomway_bench_feed_ours(ours.get(), data.data(), data.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

std::size_t SizeOf(Corpus corpus) {
  return corpus == Corpus::Deccolm ? kDeccolmSize : kCorpusSize;
}

const std::string &CorpusBytes(Corpus corpus) {
  static std::map<Corpus, std::string> cache;
  auto it = cache.find(corpus);
  if (it == cache.end())
    it = cache.emplace(corpus, MakeCorpus(corpus, SizeOf(corpus))).first;
  return it->second;
}

template <void (*Feed)(Ours *, const char *, std::size_t)>
void BM_Ours(benchmark::State &state, Corpus corpus) {
  const std::string &data = CorpusBytes(corpus);
  auto ours = std::make_unique<Ours>(IsUtf8Corpus(corpus));
  for (auto _ : state)
    Feed(ours.get(), data.data(), data.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_LibVTerm(benchmark::State &state, Corpus corpus) {
  const std::string &data = CorpusBytes(corpus);
  auto peer = std::make_unique<Peer>(IsUtf8Corpus(corpus));
  for (auto _ : state)
    loomway_bench_feed_vterm(peer.get(), data.data(), data.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// The console report, then one line per corpus with the rates and their ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // Processor time, so that other work on a shared machine does not tilt the ratio.
      if (run.run_type != Run::RT_Iteration || run.cpu_accumulated_time <= 0)
        continue;
      const std::string name = run.benchmark_name();
      const auto slash = name.find('/');
      const double bytes =
          static_cast<double>(run.iterations) * static_cast<double>(SizeFor(name.substr(slash + 1)));
      rates_[name.substr(slash + 1)][name.substr(0, slash)] = bytes / run.cpu_accumulated_time / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-10s %10s %10s %10s %8s %8s  (targets: ours and replay at least %.0fx libvterm)\n",
                "corpus", "ours MB/s", "replay", "vterm", "ours/vt", "repl/vt", kTargetRatio);
    for (const auto &[corpus, engines] : rates_) {
      if (corpus == "wy60" || corpus == "vt100") {
        continue;
      }
      const double ours = Rate(engines, "Ours");
      const double replay = Rate(engines, "Replay");
      const double peer = Rate(engines, "LibVTerm");
      if (peer <= 0)
        continue;
      if (corpus == CorpusName(Corpus::Deccolm)) {
        // Time, not rate: ours may take at most kDeccolmTimeRatio times as long.
        const double times = ours > 0 ? peer / ours : 0;
        std::printf(
            "%-10s %10.1f %10s %10.1f  ours takes %.2fx libvterm's time (target: at most %.0fx)  %s\n",
            corpus.c_str(), ours, "-", peer, times, kDeccolmTimeRatio,
            ours > 0 && times <= kDeccolmTimeRatio ? "met" : "MISSED");
        continue;
      }
      if (corpus == CorpusName(Corpus::Utf8)) {
        // Against its ASCII twin of the same length rather than libvterm.
        const double twin = Rate(rates_[std::string(CorpusName(Corpus::Ascii))], "Replay");
        const double times = replay > 0 ? twin / replay : 0;
        std::printf("%-10s %10.1f %10.1f %10.1f  replay takes %.2fx its ASCII twin's time (target: at most "
                    "%.0fx)  %s\n",
                    corpus.c_str(), ours, replay, peer, times, kUtf8TimeRatio,
                    replay > 0 && times <= kUtf8TimeRatio ? "met" : "MISSED");
        continue;
      }
      std::printf("%-10s %10.1f %10.1f %10.1f %7.2fx %7.2fx  %s\n", corpus.c_str(), ours, replay, peer,
                  ours / peer, replay / peer,
                  ours / peer >= kTargetRatio && replay / peer >= kTargetRatio ? "met" : "MISSED");
    }
    ReportForm();
  }

private:
  // Per screen, as the two spellings differ in length.
  void ReportForm() {
    const double wyse = Rate(rates_["wy60"], "Form") / static_cast<double>(FormBytes(true).size());
    const double vt100 = Rate(rates_["vt100"], "Form") / static_cast<double>(FormBytes(false).size());
    if (wyse <= 0 || vt100 <= 0)
      return;
    const double times = vt100 / wyse;
    std::printf("%-10s %10.1f %10s %10.1f  the Wyse 60 takes %.2fx the VT100's time per screen (target: at "
                "most %.0fx)  %s\n",
                "form", Rate(rates_["wy60"], "Form"), "-", Rate(rates_["vt100"], "Form"), times,
                kFormTimeRatio, times <= kFormTimeRatio ? "met" : "MISSED");
  }
  static double Rate(const std::map<std::string, double> &engines, const char *engine) {
    const auto it = engines.find(engine);
    return it == engines.end() ? 0 : it->second;
  }
  static std::size_t SizeFor(const std::string &corpus) {
    if (corpus == "wy60" || corpus == "vt100")
      return FormBytes(corpus == "wy60").size();
    return corpus == CorpusName(Corpus::Deccolm) ? kDeccolmSize : kCorpusSize;
  }
  std::map<std::string, std::map<std::string, double>> rates_;
};

bool FindCorpus(const char *name, Corpus &corpus) {
  for (Corpus c : kAllCorpora) {
    if (CorpusName(c) == name) {
      corpus = c;
      return true;
    }
  }
  std::fprintf(stderr, "unknown corpus %s\n", name);
  return false;
}

int RunOnce(const char *engine, const char *corpusName, const char *sizeText) {
  Corpus corpus{};
  if (!FindCorpus(corpusName, corpus))
    return 2;
  const std::string data = MakeCorpus(corpus, std::strtoull(sizeText, nullptr, 10));
  if (std::strcmp(engine, "ours") == 0 || std::strcmp(engine, "replay") == 0) {
    Ours ours(IsUtf8Corpus(corpus));
    (engine[0] == 'o' ? loomway_bench_feed_ours : loomway_bench_feed_replay)(&ours, data.data(), data.size());
  } else {
    Peer peer(IsUtf8Corpus(corpus));
    loomway_bench_feed_vterm(&peer, data.data(), data.size());
  }
  std::printf("%zu\n", data.size());
  return 0;
}

int Dump(const char *corpusName, const char *sizeText) {
  Corpus corpus{};
  if (!FindCorpus(corpusName, corpus))
    return 2;
  const std::string data = MakeCorpus(corpus, std::strtoull(sizeText, nullptr, 10));
  std::fwrite(data.data(), 1, data.size(), stdout);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--once") == 0)
    return RunOnce(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "--dump") == 0)
    return Dump(argv[2], argv[3]);
  for (Corpus corpus : kAllCorpora) {
    if (corpus == Corpus::Mixed)
      continue; // for callgrind; the five it is made of are compared one by one
    const std::string name(CorpusName(corpus));
    benchmark::RegisterBenchmark(("Ours/" + name).c_str(), BM_Ours<loomway_bench_feed_ours>, corpus)
        ->Unit(benchmark::kMillisecond);
    if (corpus != Corpus::Deccolm)
      benchmark::RegisterBenchmark(("Replay/" + name).c_str(), BM_Ours<loomway_bench_feed_replay>, corpus)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LibVTerm/" + name).c_str(), BM_LibVTerm, corpus)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Form/vt100", BM_Form, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Form/wy60", BM_Form, true)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
