/*
 * Turns each drawing call into one line appended to Calls, in the formats listed beside the class,
 * and counts both text and code-point calls in TextCalls; nothing is drawn.
 */
#include "terminal/recording_canvas.h"

#include "text/utf8.h"

#include <cstdio>

namespace loomway {

namespace {

std::string RectText(const CanvasRect &r) {
  // Left 0, Top 0, Right 8, Bottom 16 reads 0,0-8,16.
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "-" + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

} // namespace

std::string RecordingCanvas::ColorText(TColor c) {
  char buf[16];
  // Red is read from the low byte, then green, then blue, so 0x0000FF is written #FF0000.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

void RecordingCanvas::FillRect(const CanvasRect &r, TColor color) {
  Calls.push_back("fill " + RectText(r) + " " + ColorText(color));
}

void RecordingCanvas::DrawText(const CanvasRect &r, const TerminalFont &font, TColor text, TColor background,
                               const std::uint8_t *bytes, std::size_t count, int advance) {
  std::string shown;
  for (std::size_t i = 0; i < count; ++i) {
    // Quote and backslash are escaped too, so the quoted field ends only at its closing quote: a
    // byte 0x22 reads \x22.
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"' && bytes[i] != '\\') {
      shown += static_cast<char>(bytes[i]);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", bytes[i]);
      shown += buf;
    }
  }
  RecordText("text", r, font, text, background, advance, shown);
}

void RecordingCanvas::DrawCodes(const CanvasRect &r, const TerminalFont &font, TColor text, TColor background,
                                const char32_t *codes, std::size_t count, int advance) {
  std::string shown;
  for (std::size_t i = 0; i < count; ++i) {
    if (codes[i] <= 0x10FFFF) { // else the second cell of a wide character
      // Each kept code point is appended as its UTF-8 bytes, so one cell can add up to four bytes.
      AppendUtf8(shown, codes[i]);
    }
  }
  RecordText("codes", r, font, text, background, advance, shown);
}

void RecordingCanvas::RecordText(const char *kind, const CanvasRect &r, const TerminalFont &font, TColor text,
                                 TColor background, int advance, const std::string &shown) {
  ++TextCalls;
  Calls.push_back(std::string(kind) + " " + RectText(r) + " \"" + font.Name + "\" " +
                  std::to_string(font.Size) + " fg=" + ColorText(text) + " bg=" + ColorText(background) +
                  " adv=" + std::to_string(advance) + " \"" + shown + "\"");
}

void RecordingCanvas::DrawLine(int x1, int x2, int y, TColor color) {
  Calls.push_back("line " + std::to_string(x1) + "-" + std::to_string(x2) + "," + std::to_string(y) + " " +
                  ColorText(color));
}

} // namespace loomway
