// The surface the emulators paint the screen on. The terminal control implements it on its
// window (QPainter); tests and tools use RecordingCanvas. Coordinates are pixels of the
// control's client area; rectangles are half-open (Right and Bottom are one past the last pixel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace loomway {

// Colours are 0x00BBGGRR, as stored in the buffer's colour planes.
using TColor = std::uint32_t;

struct CanvasRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const CanvasRect &) const = default;
};

// Font style bits, as the main window stores them.
enum FontStyle : std::uint8_t {
  fsBold = 0x01,
  fsItalic = 0x02,
  fsUnderline = 0x04,
  fsStrikeOut = 0x08,
};

// A font by name, as the emulators ask for it. "<Default>" is never passed: the emulator has
// already replaced it by the terminal's own font.
struct TerminalFont {
  std::string Name = "Courier New";
  int Size = 9; // points; the emulator doubles it for double-height lines
  std::uint8_t Style = 0;
  TColor Color = 0xC0C0C0;
  int CharSet = 1; // the platform's default character set

  bool operator==(const TerminalFont &) const = default;
};

class TTerminalCanvas {
public:
  virtual ~TTerminalCanvas() = default;

  // The rectangle painting is limited to. Paint converts it to cells.
  virtual CanvasRect ClipRect() const = 0;
  virtual void SetClipRect(const CanvasRect &r) = 0;

  virtual void FillRect(const CanvasRect &r, TColor color) = 0;
  // Fills r with background, then draws count bytes in font and text colour from r.Left on,
  // each byte advancing exactly advance pixels, so that every character stays in its cell; r is
  // one cell high, or two for double-height lines (whose font Size is already doubled). The
  // bytes are 8-bit codes: code page 437 for the font "Terminal" (its line-drawing glyphs should
  // join across cells), Latin-1 for any other font.
  virtual void DrawText(const CanvasRect &r, const TerminalFont &font, TColor text, TColor background,
                        const std::uint8_t *bytes, std::size_t count, int advance) = 0;
  // The same for characters given as code points, one a cell; a value above U+10FFFF is the
  // second cell of the wide character before it, which that character covers.
  virtual void DrawCodes(const CanvasRect &r, const TerminalFont &font, TColor text, TColor background,
                         const char32_t *codes, std::size_t count, int advance) = 0;
  // A one-pixel line from (x1, y) to (x2, y), x2 excluded: underline and strike-through.
  virtual void DrawLine(int x1, int x2, int y, TColor color) = 0;
};

// A canvas that draws nothing; its clip rectangle is whatever was set last.
class NullCanvas : public TTerminalCanvas {
public:
  CanvasRect ClipRect() const override { return clip_; }
  void SetClipRect(const CanvasRect &r) override { clip_ = r; }
  void FillRect(const CanvasRect &, TColor) override {}
  void DrawText(const CanvasRect &, const TerminalFont &, TColor, TColor, const std::uint8_t *, std::size_t,
                int) override {}
  void DrawCodes(const CanvasRect &, const TerminalFont &, TColor, TColor, const char32_t *, std::size_t,
                 int) override {}
  void DrawLine(int, int, int, TColor) override {}

private:
  CanvasRect clip_;
};

} // namespace loomway
