// Host bytes through the printer port to two of the program's emulators: one terminal takes each
// block whole, the other one byte at a time. Wherever the stream is cut, both must print the
// same jobs (screen prints apart or not) and show the same screen; a row's printed text never
// holds a line end, so a printed or logged row stays one line.
//
// Input: a byte of choices (the host's character set; whether screen prints come apart), then
// steps, each an opcode byte and its operands (see Step).
#include "fuzz/common/emulator_pair.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace loomway;
using namespace loomway::fuzzing;

namespace {

// A terminal with its port on, and what it printed: "J" and each job's bytes (the parts handed
// on before it included), "S" and each screen printed apart.
struct Printing {
  EmulatorSession session;
  std::vector<std::string> jobs;
  std::string parts;

  Printing(THostCharSet charSet, bool screensApart) {
    session.emulator.HostCharSet = charSet;
    TPrinterPort &port = Port();
    port.SetEnabled(true);
    port.OnJob = [this](std::string job) { jobs.push_back("J" + std::exchange(parts, {}) + job); };
    port.OnJobPart = [this](std::string part) { parts += part; };
    if (screensApart)
      port.OnScreenJob = [this](std::string screen) { jobs.push_back("S" + screen); };
  }
  TPrinterPort &Port() { return session.terminal.View().Printer(); }
};

class Run {
public:
  Run(THostCharSet charSet, bool screensApart)
      : whole_(charSet, screensApart), bytes_(charSet, screensApart) {}

  void Step(Input &in) {
    const std::uint8_t op = in.Byte();
    const std::uint8_t *bytes = nullptr;
    switch (op % 8) {
    case 5: Both([](Printing &p) { p.Port().EndJob(p.session.emulator); }); break;
    case 6: {
      const bool on = in.Byte() % 2 == 0;
      Both([on](Printing &p) { p.Port().SetEnabled(on); });
      break;
    }
    case 7: {
      const int rows = in.Byte() % 64;
      Both([rows](Printing &p) {
        try {
          p.session.terminal.SetRows(rows);
        } catch (const std::invalid_argument &) {
          // fewer than two rows is refused
        }
      });
      break;
    }
    default: { // a block of host bytes
      const std::size_t n = in.Take(in.Byte(), bytes);
      whole_.session.terminal.Receive(bytes, n);
      // An empty block too lets the port show what it held back once it is off.
      if (n == 0)
        bytes_.session.terminal.Receive(bytes, 0);
      for (std::size_t i = 0; i < n; ++i)
        bytes_.session.terminal.Receive(bytes + i, 1);
      break;
    }
    }
    Check();
  }

  void Finish() {
    Both([](Printing &p) { p.Port().EndJob(p.session.emulator); });
    Check();
  }

private:
  template <typename Change> void Both(Change change) {
    change(whole_);
    change(bytes_);
  }

  void Check() {
    CheckBuffer(whole_.session.Buffer());
    CheckBuffer(bytes_.session.Buffer());
    CheckSame(whole_.session, bytes_.session, 1);
    Same("jobs", whole_.jobs, bytes_.jobs);
    Same("passthrough", whole_.Port().Passthrough(), bytes_.Port().Passthrough());
    Same("auto print", whole_.Port().AutoPrint(), bytes_.Port().AutoPrint());
    TIpTerminalBuffer &buffer = whole_.session.Buffer();
    for (int row = 1; row <= buffer.RowCount(); ++row)
      if (ScreenRowText(buffer, row).find_first_of("\r\n") != std::string::npos)
        Fail("a row's text holds a line end");
  }

  Printing whole_;
  Printing bytes_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  constexpr THostCharSet kCharSets[] = {THostCharSet::PcLineDrawing, THostCharSet::Latin1,
                                        THostCharSet::Utf8};
  const std::uint8_t choices = in.Byte();
  Run run(kCharSets[choices % 3], choices & 4);
  while (!in.Empty())
    run.Step(in);
  run.Finish();
  return 0;
}
