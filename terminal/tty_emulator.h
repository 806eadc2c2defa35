// The plain teletype: printable bytes are written, BEL, BS, HT, LF and CR act, nothing else is
// interpreted. The terminal control falls back on one of its own when no emulator is attached.
#pragma once

#include "terminal/terminal_emulator.h"

#include <array>

namespace loomway {

class TIpTTYEmulator : public TIpTerminalEmulator {
public:
  TIpTTYEmulator();

  void ProcessBlock(const std::uint8_t *data, std::size_t count) override;
  void KeyPress(std::uint8_t &ch) override;
  void ClearScreen() override;
  void ClearAll() override;
  bool NeedsUpdate() override;
  bool LazyPaint() override;
  void Paint() override;

private:
  // The buffer's default colours follow the terminal's colour and font colour.
  void FollowColors();
  void PaintRow(int row, int from, int to);

  bool fullRepaint_ = false;
  std::array<std::uint8_t, TIpTerminalBuffer::kMaxColCount> text_{};
  TerminalFont font_;
};

} // namespace loomway
