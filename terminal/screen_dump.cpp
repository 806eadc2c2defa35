/*
 * Turns the terminal buffer's contents into text for inspection. DumpRows joins the text of rows
 * from..to. DumpAttrs reads each row's attribute, character-set and colour planes, gives each look
 * one symbol in order of first appearance, and appends a legend. DumpLineLook reports the
 * emulator's line attributes and reverse-screen mode.
 */
#include "terminal/screen_dump.h"

#include "terminal/recording_canvas.h"
#include "terminal/vt100_emulator_ex.h"

#include <iterator>
#include <tuple>
#include <vector>

namespace loomway {

std::string DumpRows(TIpTerminalBuffer &b, int from, int to, bool trimRight) {
  std::string out;
  for (int row = from; row <= to; ++row) {
    // Every row takes all columns 1..ColCount and ends with "\n", the last one too.
    out.append(b.RowText(row, 1, b.ColCount(), trimRight)).append("\n");
  }
  return out;
}

namespace {

using CellLook = std::tuple<std::uint8_t, std::uint8_t, TColor, TColor>; // attr, set, fore, back

// Exact SGR colours are tried before brightened ones, so a value that matches both is named as the
// plain colour; a colour matching neither falls back to the recording canvas's text form.
std::string ColorName(TColor c) {
  for (std::size_t i = 0; i < kSgrColors.size(); ++i) {
    if (kSgrColors[i] == c) {
      return std::string(kColorNames[i]);
    }
  }
  for (std::size_t i = 0; i < kSgrColors.size(); ++i) {
    if (Brighten(kSgrColors[i]) == c) {
      return std::string(kColorNames[i]) + "+";
    }
  }
  return RecordingCanvas::ColorText(c);
}

std::string Describe(const CellLook &look) {
  static const char *const kAttrNames[] = {"bold",    "underline", "strike",   "blink",
                                           "reverse", "invisible", "selected", "protected"};
  const auto [attr, set, fore, back] = look;
  std::string text;
  // Bit n names kAttrNames[n], each followed by a space; for example attr 0x11 gives "bold reverse
  // " before the colours.
  for (int bit = 0; bit < 8; ++bit) {
    if ((attr & (1u << bit)) != 0) {
      text += kAttrNames[bit];
      text += ' ';
    }
  }
  return text + "fg=" + ColorName(fore) + " bg=" + ColorName(back) + " cs=" + std::to_string(set);
}

} // namespace

std::string DumpAttrs(TIpTerminalBuffer &b, int from, int to) {
  static const std::string kSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Only this exact combination prints as "."; any other attribute, set or colour gets a symbol.
  const CellLook plain{0, 0, b.DefForeColor(), b.DefBackColor()};
  std::vector<CellLook> looks;
  std::string grid;
  for (int row = from; row <= to; ++row) {
    const std::uint8_t *attrs = b.GetLineAttrPtr(row);
    const std::uint8_t *sets = b.GetLineCharSetPtr(row);
    const std::uint32_t *fores = b.GetLineForeColorPtr(row);
    const std::uint32_t *backs = b.GetLineBackColorPtr(row);
    for (int c = 0; c < b.ColCount(); ++c) {
      const CellLook look{attrs[c], sets[c], fores[c], backs[c]};
      if (look == plain) {
        grid += '.';
        continue;
      }
      // Linear search, so the index of a look is its symbol; after 62 looks every new one prints
      // as '?' and, by the bound on the legend loop, gets no legend line.
      std::size_t i = 0;
      while (i < looks.size() && looks[i] != look) {
        ++i;
      }
      if (i == looks.size()) {
        looks.push_back(look);
      }
      grid += i < kSymbols.size() ? kSymbols[i] : '?';
    }
    grid += '\n';
  }
  for (std::size_t i = 0; i < looks.size() && i < kSymbols.size(); ++i) {
    grid += kSymbols[i];
    grid += " = " + Describe(looks[i]) + "\n";
  }
  return grid;
}

std::string DumpLineLook(TIpVT100Emulator &emulator, int from, int to) {
  static const char *const kLineNames[] = {"normal", "double-height top", "double-height bottom",
                                           "double-width"};
  std::string out;
  for (int row = from; row <= to; ++row) {
    const std::uint8_t attr = emulator.LineAttrs().Attr(row);
    // Values beyond kLineNames print nothing instead of indexing past the table.
    if (attr != kLineNormal && attr < std::size(kLineNames)) {
      out += "line " + std::to_string(row) + " = " + kLineNames[attr] + "\n";
    }
  }
  if (emulator.Modes().ReverseScreen) {
    out += "screen = reverse\n";
  }
  return out;
}

} // namespace loomway
