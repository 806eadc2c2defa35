// Full repaint of a screen of mixed attributes into the offscreen canvas, 80 x 25 and 132 x 50.
// Targets: median 2 ms and 5 ms.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/ui/ip_terminal.h"
#include "terminal/vt100_emulator_ex.h"

namespace {

// Every cell differs from its neighbour in colour or attribute, with line-drawing runs.
std::string MixedScreen(int columns, int rows) {
  // Homes and clears first, so each pass paints over an empty screen.
  std::string out = "\x1b[H\x1b[2J";
  for (int row = 1; row <= rows; ++row) {
    out += "\x1b[" + std::to_string(row) + ";1H";
    for (int col = 0; col < columns; col += 8) {
      // Each 8-column block gets k = (row + col / 8) % 8, foreground 30 + k and background 40 + (k
      // + 3) % 8; row 1, column 16 gives k = 3, so 33, 46 and bold.
      const int k = (row + col / 8) % 8;
      out += "\x1b[0;" + std::to_string(30 + k) + ";" + std::to_string(40 + (k + 3) % 8) + "m";
      if (k % 3 == 0)
        out += "\x1b[1m";
      if (k % 4 == 1)
        out += "\x1b[4m";
      // "lqqk" and "xyz" are eight characters, the same as "Loomway!", so each block is eight
      // columns wide.
      if (k == 5)
        out += "\x1b(0lqqk\x1b(Bxyz";
      else
        out += "Loomway!";
    }
  }
  return out + "\x1b[0m";
}

void FullRepaint(benchmark::State &state) {
  const int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  loomway::TIpTerminalEx terminal;
  loomway::TIpVT100EmulatorEx emulator;
  loomway::SetUpProgramEmulator(emulator);
  terminal.View().SetRows(rows);
  terminal.View().SetScrollbackRows(1000);
  terminal.View().SetEmulator(&emulator);
  terminal.View().SetColumns(columns);
  loomway::TerminalFont font;
  font.Name = "Courier New";
  font.Size = 9;
  terminal.SetFont(font);
  // Makes the widget the size of the grid plus a 40-pixel margin.
  terminal.resize(columns * terminal.View().CharWidth() + 40, rows * terminal.View().CharHeight() + 40);
  terminal.show();
  QApplication::processEvents();
  terminal.WriteString(MixedScreen(columns, rows));
  // The text is parsed here, so the timed loop below measures only the repaint.
  terminal.View().HandleData();
  for (auto _ : state) {
    terminal.PaintAllNow();
    benchmark::DoNotOptimize(terminal.CanvasImage().constBits());
  }
  // The emulator is destroyed before the terminal, so the view lets go of it first.
  terminal.View().SetEmulator(nullptr);
}
// Five repetitions give the median that the targets refer to.
BENCHMARK(FullRepaint)
    ->Args({80, 25})
    ->Args({132, 50})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("targets: FullRepaint/80/25 median <= 2 ms, FullRepaint/132/50 median <= 5 ms\n");
  return 0;
}
