// Runs the session benchmarks, then prints each figure beside its target.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "bench_support.h"

namespace loomway::bench {
namespace {

// The least time an upload of `lines` lines can take: 200 ms before the first batch, then 5 ms
// after every batch of 50 queued lines (the header is one) that leaves more than 10 behind.
double IdealUploadSeconds(int lines) {
  // The header counts as one queued line. For 120 lines, 121 are queued: after 50 sent, 71 remain
  // (pause); after 100, 21 remain (pause); after 150 the loop stops. That is 2 pauses, so 0.2 +
  // 0.010 = 0.21 s.
  const int queued = lines + 1;
  int pauses = 0;
  for (int sent = 50; queued - sent > 10; sent += 50)
    ++pauses;
  return 0.2 + 0.005 * pauses;
}

// The flood's ceiling: 10 ms after every 101st chunk of 1024 bytes.
double FloodCeilingSeconds(double bytes) {
  // 16 MiB gives 16384 chunks. 16384 / 101 = 162.2, floored to 162 pauses, so 1.62 s.
  const double chunks = std::ceil(bytes / 1024);
  return std::floor(chunks / 101) * 0.010;
}

const char *Verdict(bool met) {
  return met ? "met" : "MISSED";
}

void PrintFigures() {
  std::printf("\nFigures against their targets\n");
  const double frame = Reported("frame.seconds"), socket = Reported("socket.seconds");
  // The ratio is printed only when both the frame run and the socket-alone run reported.
  if (!std::isnan(frame) && !std::isnan(socket)) {
    const double ratio = frame / socket;
    std::printf("  item frame %.0f MiB to its file: %.1f ms, through the socket alone %.1f ms: %.2fx "
                "(target < 1.5x) %s\n",
                Reported("frame.bytes") / kMiB, frame * 1e3, socket * 1e3, ratio, Verdict(ratio < 1.5));
    const double peak = Reported("frame.peak_bytes");
    std::printf("  peak resident memory growth while it is handled: %.1f MiB = %.1fx the frame "
                "(target: a small multiple)\n",
                peak / kMiB, peak / Reported("frame.bytes"));
  }
  const char *const shapes[] = {"response of line ends", "item of line ends", "response of one line"};
  // "shape" keys come from the socket runs and "direct" keys from the receive-path runs. Index n
  // matches benchmark range n and the order of the three shapes.
  for (const std::string path : {"shape", "direct"}) {
    for (std::size_t shape = 0; shape < std::size(shapes); ++shape) {
      const std::string key = path + '.' + std::to_string(shape);
      const double peak = Reported(key + ".peak_bytes"), bytes = Reported(key + ".bytes");
      // Shapes whose benchmark did not run or was filtered out are skipped.
      if (std::isnan(peak))
        continue;
      std::printf("  frame of %.0f MiB, %s, %s: peak resident memory growth %.1f MiB = %.2fx the frame "
                  "(target <= 3x) %s; handled in %.2f s\n",
                  bytes / kMiB, shapes[shape], path == "shape" ? "through the socket" : "receive path alone",
                  peak / kMiB, peak / bytes, Verdict(peak <= 3 * bytes), Reported(key + ".seconds"));
    }
  }
  if (const double upload = Reported("upload.seconds"); !std::isnan(upload)) {
    const int lines = static_cast<int>(Reported("upload.lines"));
    const double ideal = IdealUploadSeconds(lines);
    // The percentage is the ideal over the measured time. For example, an ideal of 0.21 s against
    // 0.25 s measured gives 84 %, which is met.
    std::printf("  upload of %d lines: %.3f s, the pauses allow %.3f s: %.1f %% (target >= 80 %%) %s\n",
                lines, upload, ideal, 100 * ideal / upload, Verdict(ideal / upload >= 0.8));
  }
  if (const double flood = Reported("flood.seconds"); !std::isnan(flood)) {
    const double bytes = Reported("flood.bytes"), ceiling = FloodCeilingSeconds(bytes);
    // The same ratio against the throttle's ceiling. For example, 1.62 s allowed against 1.9 s
    // measured gives 85.3 %.
    std::printf("  text flood of %.0f MiB into the terminal's queue: %.3f s in %.0f chunks, the throttle "
                "allows %.3f s: %.1f %% (target >= 80 %%) %s\n",
                bytes / kMiB, flood, Reported("flood.chunks"), ceiling, 100 * ceiling / flood,
                Verdict(ceiling / flood >= 0.8));
  }
  if (const double peak = Reported("printflood.peak_bytes"); !std::isnan(peak))
    std::printf(
        "  a full screen and 100,000 screen prints: peak memory growth %.1f MiB (target < 64 MiB) %s; "
        "%.0f lp job(s) of %.0f MiB\n",
        peak / kMiB, Verdict(peak < 64 * kMiB), Reported("printflood.lp_jobs"),
        Reported("printflood.job_bytes") / kMiB);
  // This line has a target but no verdict.
  if (const double peak = Reported("passthrough.peak_bytes"); !std::isnan(peak))
    std::printf("  a passthrough job of %.0f MiB: peak memory growth %.1f MiB (target: the 64 MiB held in "
                "memory and little more)\n",
                Reported("passthrough.job_bytes") / kMiB, peak / kMiB);
  if (const double peak = Reported("stall.peak_bytes"); !std::isnan(peak))
    std::printf("  flood of %.0f MiB with the window thread stalled for 5 s: peak memory growth %.1f MiB "
                "(target < 64 MiB) %s\n",
                Reported("stall.bytes") / kMiB, peak / kMiB, Verdict(peak < 64 * kMiB));
}

} // namespace
} // namespace loomway::bench

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize takes out the flags the library knows; anything left over ends the run with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The figures come after Shutdown, from the table that Report filled during the runs.
  loomway::bench::PrintFigures();
  return 0;
}
