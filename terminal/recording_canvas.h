// A canvas that writes every call down as a line of text, for tests and tools:
//   fill L,T-R,B #RRGGBB
//   text L,T-R,B "Font" SIZE fg=#RRGGBB bg=#RRGGBB adv=N "bytes"
//   codes L,T-R,B "Font" SIZE fg=#RRGGBB bg=#RRGGBB adv=N "characters as UTF-8"
//   line X1-X2,Y #RRGGBB
// Colours are shown as #RRGGBB; bytes outside 0x20-0x7E as \xNN.
#pragma once

#include "terminal/terminal_canvas.h"

#include <string>
#include <vector>

namespace loomway {

class RecordingCanvas : public TTerminalCanvas {
public:
  std::vector<std::string> Calls;
  int TextCalls = 0;

  CanvasRect ClipRect() const override { return clip_; }
  void SetClipRect(const CanvasRect &r) override { clip_ = r; }
  void FillRect(const CanvasRect &r, TColor color) override;
  void DrawText(const CanvasRect &r, const TerminalFont &font, TColor text, TColor background,
                const std::uint8_t *bytes, std::size_t count, int advance) override;
  void DrawCodes(const CanvasRect &r, const TerminalFont &font, TColor text, TColor background,
                 const char32_t *codes, std::size_t count, int advance) override;
  void DrawLine(int x1, int x2, int y, TColor color) override;

  static std::string ColorText(TColor c);

private:
  void RecordText(const char *kind, const CanvasRect &r, const TerminalFont &font, TColor text,
                  TColor background, int advance, const std::string &shown);
  CanvasRect clip_{0, 0, 1 << 20, 1 << 20};
};

} // namespace loomway
