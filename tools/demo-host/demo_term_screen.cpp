#include "demo_term_screen.h"

#include <array>
#include <string>

#include "text/text_case.h"

namespace loomway::demo {
namespace {

// What the screen needs of a terminal, as its terminfo entry (ncurses-term) spells it.
struct TTermStrings {
  std::string_view name;
  std::string_view clear;
  // cup: "ESC [ row;col H" (from 1) when ansi, else prefix then row and column each + 32.
  bool ansiCup;
  std::string_view cupPrefix;
  std::string_view smso, rmso, smul, rmul;
  // Protect before a label and what ends it (empty: the terminal has no protected fields).
  std::string_view prot, unprot;
  std::string_view smacs, rmacs;
  // The box's corners (ul, ur, ll, lr), horizontal and vertical line in the alternate set.
  std::string_view box;
  std::string_view civis, cnorm;
  // The function-key labels: the terminal's own label line (pln) when it has one.
  bool labelLine;
};

constexpr std::array<TTermStrings, 5> kTerminals = {{
    // vt100: smacs SO with enacs ESC ) 0; acsc maps l k m j q x to themselves.
    {"vt100", "\x1b[H\x1b[J", true, "", "\x1b[7m", "\x1b[m", "\x1b[4m", "\x1b[m", "", "", "\x0e", "\x0f",
     "lkmjqx", "", "", false},
    // vt220: the same box through G0.
    {"vt220", "\x1b[H\x1b[J", true, "", "\x1b[7m", "\x1b[27m", "\x1b[4m", "\x1b[24m", "", "", "\x1b(0",
     "\x1b(B", "lkmjqx", "\x1b[?25l", "\x1b[?25h", false},
    // wy50: smso is reverse with write protect (ESC ` 6 ESC )), rmso ESC ( ends it;
    // acsc a;j5k3l2m1n8q:t4u9v=w0x6.
    {"wy50", "\x1b+", false, "\x1b=", "\x1b`6\x1b)", "\x1b(", "", "", "", "", "\x1bH\x02", "\x1bH\x03",
     "2315:6", "\x1b`0", "\x1b`1", true},
    // wy60: prot ESC ), rev ESC G 4, smul ESC G 8, sgr0 ends protect with ESC (;
    // acsc ...j5 k? lZ m@ qD x3.
    {"wy60", "\x1b+", false, "\x1b=", "\x1bGt", "\x1bG0", "\x1bG8", "\x1bG0", "\x1b)", "\x1b(",
     "\x1b"
     "cE",
     "\x1b"
     "cD",
     "Z?@YD3", "\x1b`0", "\x1b`1", true},
    // viewpoint: cup ESC Y, clear FF, smso and smul SO, rmso SI; no line drawing.
    {"viewpoint", "\x0c", false, "\x1bY", "\x0e", "\x0f", "\x0e", "\x0f", "", "", "", "", "++++-|", "", "",
     false},
}};

const TTermStrings &StringsOf(std::string_view name) {
  for (const TTermStrings &t : kTerminals)
    if (t.name == name)
      return t;
  return kTerminals[0];
}

std::string Cup(const TTermStrings &t, int row, int col) {
  if (t.ansiCup) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  }
  return std::string(t.cupPrefix) + static_cast<char>(row + 32) + static_cast<char>(col + 32);
}

} // namespace

std::string_view TermScreenTerminal(std::string_view terminalType) {
  std::string type(terminalType);
  for (char &c : type)
    c = LowerAscii(c);
  const auto starts = [&type](std::string_view prefix) { return type.starts_with(prefix); };
  if (starts("vt2") || starts("vt3") || starts("vt4") || starts("vt5"))
    return "vt220";
  if (starts("wy50") || starts("wyse50"))
    return "wy50";
  if (starts("wy60") || starts("wyse60"))
    return "wy60";
  if (starts("viewpoint") || starts("vp"))
    return "viewpoint";
  return "vt100";
}

std::string TermScreen(std::string_view terminalType) {
  const TTermStrings &t = StringsOf(TermScreenTerminal(terminalType));
  constexpr int kTop = 2, kBottom = 12, kLeft = 2, kRight = 61;
  std::string s(t.civis);
  s += t.clear;
  s += Cup(t, 0, kLeft) + "CUSTOMER ENTRY  (terminal " + std::string(t.name) + ", told " +
       std::string(terminalType.empty() ? "?" : terminalType.substr(0, 20)) + ")";
  // The box, in the terminal's line-drawing characters.
  const std::string_view box = t.box;
  const std::string across(kRight - kLeft - 1, box[4]);
  s += Cup(t, kTop, kLeft) + std::string(t.smacs) + box[0] + across + box[1];
  for (int row = kTop + 1; row < kBottom; ++row)
    s += Cup(t, row, kLeft) + box[5] + Cup(t, row, kRight) + box[5];
  s += Cup(t, kBottom, kLeft) + box[2] + across + box[3] + std::string(t.rmacs);
  // Labels highlighted and protected where the terminal protects; fields underlined.
  struct TField {
    const char *label;
    const char *value;
    int width;
  };
  constexpr TField kFields[] = {{"Customer", "C1001", 8},
                                {"Name", "Harbrook Mills", 30},
                                {"City", "Leeds", 20},
                                {"Balance", "1,250.00", 12}};
  int row = kTop + 2;
  for (const TField &f : kFields) {
    s += Cup(t, row, kLeft + 3) + std::string(t.prot) + std::string(t.smso) + f.label + ":" +
         std::string(t.rmso) + std::string(t.unprot);
    std::string value = f.value;
    value.resize(static_cast<std::size_t>(f.width), ' ');
    s += Cup(t, row, kLeft + 15) + std::string(t.smul) + value + std::string(t.rmul);
    row += 2;
  }
  // The function-key labels: the terminal's own label line, else a highlighted bottom row.
  constexpr std::array<const char *, 4> kLabels = {"F1 Help", "F2 Save", "F3 Next", "F10 Exit"};
  if (t.labelLine) {
    for (std::size_t k = 0; k < kLabels.size(); ++k)
      s += std::string("\x1bz") + static_cast<char>('/' + k + 1) + kLabels[k] + "\r";
  } else {
    s += Cup(t, 23, 0) + std::string(t.smso);
    for (const char *label : kLabels)
      s += std::string(label) + "  ";
    s += std::string(t.rmso);
  }
  // The host's prompt comes below the box.
  s += Cup(t, kBottom + 2, 0) + std::string(t.cnorm);
  return s;
}

} // namespace loomway::demo
