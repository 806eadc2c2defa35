/*
 * Builds the demo host's fixed screens as strings of VT100 control sequences, using small helpers
 * for cursor addressing and SGR; the caller sends the text. ReadMenuKey and SendFlood work on the
 * link directly. ReadMenuKey reads one key byte by byte and classifies it for the menu. SendFlood
 * writes numbered lines in batches of about 64 KiB.
 */
#include "demo_screens.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace loomway::demo {

namespace {

// row and column are 1-based and go straight into ESC [ row ; column H.
std::string At(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// SGR with the given parameters, and a number appended to the last one when `n` is given.
std::string Sgr(std::string_view parameters, int n = -1) {
  // Sgr("3", 2) gives ESC[32m and Sgr("1;3", 2) gives ESC[1;32m. The default n of -1 appends
  // nothing, so Sgr("0") is ESC[0m.
  std::string s = "\x1b[";
  s += parameters;
  if (n >= 0)
    s += std::to_string(n);
  s += 'm';
  return s;
}

} // namespace

std::string HelpText() {
  return "Commands:\r\n"
         "  HELP              this list\r\n"
         "  WHO               your user name and terminal type\r\n"
         "  LIST              the items on file\r\n"
         "  CT name           show an item\r\n"
         "  ECHO text         print the text\r\n"
         "  DEMO              a full VT100 screen\r\n"
         "  TERM [type]       a data-entry screen for your terminal (or the type named)\r\n"
         "  PRINT             a report of the items, sent to your printer\r\n"
         "  MENU              a full-screen menu for the arrow keys, Return and F-keys\r\n"
         "  FLOOD [n]         n MiB of text (default 1), then FLOOD DONE\r\n"
         "  Vellix.command    the editor bridge (END leaves it)\r\n"
         "  OFF               log off\r\n";
}

std::string PrintReport(const std::vector<std::string> &items) {
  std::string report = "\x1b[5i";
  report += "DEMO HOST ITEM REPORT\r\n\r\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    report += std::to_string(i + 1) + ". " + items[i] + "\r\n";
  // For two items the report lists "1. A" and "2. B", then "2 items listed.". The form feed comes
  // before the end-of-print sequence, so it is printed too.
  report += "\r\n" + std::to_string(items.size()) + " items listed.\r\n\f";
  return report + "\x1b[4i";
}

std::string Vt100DemoScreen() {
  std::string s = Sgr("0") + "\x1b[2J" + At(1, 1) + "\x1b#6" + Sgr("1;7") + " LOOMWAY VT100 DEMO " + Sgr("0");

  s += At(3, 1) + "Colours:    ";
  // c from 0 to 7 gives foregrounds 30 to 37. The background row uses 30 (black text) with 40 to
  // 47.
  for (int c = 0; c < 8; ++c)
    s += Sgr("3", c) + " fg" + std::to_string(c);
  s += Sgr("0") + At(4, 1) + "Bold:       ";
  for (int c = 0; c < 8; ++c)
    s += Sgr("1;3", c) + " fg" + std::to_string(c);
  s += Sgr("0") + At(5, 1) + "Background: ";
  for (int c = 0; c < 8; ++c)
    s += Sgr("30;4", c) + " bg" + std::to_string(c);
  s += Sgr("0") + At(6, 1) + "Attributes: " + Sgr("1") + "bold" + Sgr("0") + " " + Sgr("4") + "underline" +
       Sgr("0") + " " + Sgr("5") + "blink" + Sgr("0") + " " + Sgr("7") + "reverse" + Sgr("0") + " [" +
       Sgr("8") + "invisible" + Sgr("0") + "]";

  // A box of line-drawing characters with two cells, placed by cursor addressing.
  s += "\x1b(0";
  // While ESC ( 0 is in force, the letters l k m j q x t u n w v draw corners, lines and tees. ESC
  // ( B switches back before the cell texts are written.
  s += At(8, 2) + "lqqqqqqqqqqqqwqqqqqqqqqqqqk";
  s += At(9, 2) + "x            x            x";
  s += At(10, 2) + "tqqqqqqqqqqqqnqqqqqqqqqqqqu";
  s += At(11, 2) + "x            x            x";
  s += At(12, 2) + "mqqqqqqqqqqqqvqqqqqqqqqqqqj";
  s += "\x1b(B";
  s += At(9, 4) + "line" + At(9, 17) + "drawing" + At(11, 4) + Sgr("32") + "green" + Sgr("0") + At(11, 17) +
       Sgr("1;33") + "yellow" + Sgr("0");
  // Five stars step down one row and right three columns from row 8 column 40, in colours 31 to
  // 35.
  for (int i = 0; i < 5; ++i)
    s += At(8 + i, 40 + 3 * i) + Sgr("3", 1 + i) + "*" + Sgr("0");

  // Lines scrolled through rows 15 to 20 only; the rows around them stay put.
  s += At(14, 1) + Sgr("4") + "Scroll region, rows 15 to 20:" + Sgr("0");
  s += "\x1b[15;20r" + At(15, 1);
  for (int i = 1; i <= 12; ++i)
    s += "scrolling line " + std::to_string(i) + (i < 12 ? "\r\n" : "");
  s += At(15, 1) + "\x1bM" + "inserted above by reverse index";
  // Resets the scroll region to the full screen, so that later output is not confined to rows 15
  // to 20.
  s += "\x1b[r";
  // ESC[5D moves the cursor back onto the 5, and ESC[K erases from there to the line's end. The
  // note is then written where 56789 stood.
  s += At(21, 1) + "Erase: 0123456789" + "\x1b[5D" + "\x1b[K" + " (the last five digits were erased)";
  s += At(23, 1);
  return s;
}

std::string MenuScreen(int chosen, const std::string &note) {
  std::string s = Sgr("0") + "\x1b[2J" + At(2, 20) + Sgr("1") + "LOOMWAY DEMO HOST - MAIN MENU" + Sgr("0");
  // The box's top starts at column 18 with 34 horizontal characters, which puts its right corner
  // at column 53, matching the side bars. Item text is padded to 32 columns from column 20, so it
  // ends inside the box.
  s += "\x1b(0" + At(4, 18) + "l" + std::string(34, 'q') + "k";
  for (int i = 0; i < kMenuItemCount; ++i)
    s += At(5 + i, 18) + "x" + At(5 + i, 53) + "x";
  s += At(5 + kMenuItemCount, 18) + "m" + std::string(34, 'q') + "j" + "\x1b(B";
  for (int i = 0; i < kMenuItemCount; ++i) {
    std::string item = std::to_string(i + 1) + ". " + kMenuItems[i];
    item.resize(32, ' ');
    s += At(5 + i, 20) + (i == chosen ? Sgr("7") : "") + item + Sgr("0");
  }
  s += At(12, 10) + "Up/Down choose, Return selects, F1 help, F3 or F10 leaves.";
  // The note's row is erased first, so a shorter note leaves nothing of the previous one.
  s += At(14, 10) + "\x1b[K" + note;
  // The cursor is left on the highlighted item.
  s += At(5 + chosen, 20);
  return s;
}

MenuKey ReadMenuKey(DemoLink &link, std::string &sent) {
  // Each byte becomes a word followed by a space: ESC as "ESC", controls in caret form (CR as ^M),
  // others as themselves. A digit key therefore gives a two-character `sent`, which Menu tests
  // for.
  const auto readable = [](int c) {
    return c == 0x1b ? std::string("ESC ")
           : c < 32  ? "^" + std::string(1, static_cast<char>(c + 64)) + " "
                     : std::string(1, static_cast<char>(c)) + " ";
  };
  int c = link.ReadByte();
  sent = readable(c);
  if (c == '\r' || c == '\n')
    return MenuKey::Select;
  if (c >= '1' && c <= '0' + kMenuItemCount)
    return MenuKey::Other; // the caller reads the digit from `sent`
  if (c != 0x1b)
    return MenuKey::Other;
  int kind = link.ReadByte();
  sent += readable(kind);
  std::string parameters;
  int final = kind;
  // ESC [ and ESC O collect parameter bytes 0 to ? (at most 16) up to a final byte; ESC ? is
  // handled the same way. For a two-byte sequence such as VT52's ESC A, kind is also the final
  // byte.
  if (kind == '[' || kind == 'O' || kind == '?') {
    final = link.ReadByte();
    while (final >= '0' && final <= '?' && parameters.size() < 16) {
      parameters += static_cast<char>(final);
      sent += readable(final);
      final = link.ReadByte();
    }
    sent += readable(final);
  }
  // ESC [ A, ESC O A and ESC A all give Up. ESC O P and ESC P give Help, but ESC [ P does not. ESC
  // [ 2 1 ~ gives Leave.
  if (parameters.empty() && (final == 'A' || final == 'B'))
    return final == 'A' ? MenuKey::Up : MenuKey::Down;
  if (kind != '[' && parameters.empty() && final == 'P')
    return MenuKey::Help; // PF1 (F1)
  if ((kind != '[' && parameters.empty() && final == 'R') || (parameters == "21" && final == '~'))
    return MenuKey::Leave; // PF3 (F3) or F10
  return MenuKey::Other;
}

void SendFlood(DemoLink &link, const std::string &megabytes) {
  // Text that does not parse gives 0 and is raised to 1. For example, "abc" sends 1 MiB and "5000"
  // sends 1024 MiB.
  long mib = megabytes.empty() ? 1 : std::strtol(megabytes.c_str(), nullptr, 10);
  mib = std::max(1L, std::min(mib, 1024L));
  const std::size_t total = static_cast<std::size_t>(mib) << 20;
  std::string block;
  std::size_t sent = 0;
  char line[128];
  // Each line is 65 bytes, so 1 MiB takes 16132 lines (1048580 bytes). The loop stops only once
  // the total is reached, so the last line may overshoot it.
  for (long n = 1; sent < total; ++n) {
    const int length = std::snprintf(line, sizeof line,
                                     "%08ld The quick brown fox jumps over the lazy dog 0123456789\r\n", n);
    block.append(line, static_cast<std::size_t>(length));
    sent += static_cast<std::size_t>(length);
    // A batch goes out once it reaches 65536 bytes, which is 1009 lines or 65585 bytes.
    if (block.size() >= 65536) {
      link.Send(block);
      block.clear();
    }
  }
  // The remainder and FLOOD DONE go out in one write, so FLOOD DONE always follows the last
  // numbered line.
  link.Send(block + "FLOOD DONE\r\n");
}

} // namespace loomway::demo
