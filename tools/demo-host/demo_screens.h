// Fixed texts of the demo host: the command list, the VT100 showcase screen, text floods.
#pragma once

#include <string>
#include <vector>

#include "demo_link.h"

namespace loomway::demo {

std::string HelpText();

// The full-screen menu of MENU: its items, the screen with item `chosen` (0-based) highlighted
// and a line saying what the last key sent, and the keys it understands.
inline constexpr const char *kMenuItems[] = {"Help", "Who am I", "List the items", "VT100 demo screen",
                                             "Leave the menu"};
inline constexpr int kMenuItemCount = 5;
std::string MenuScreen(int chosen, const std::string &note);
enum class MenuKey { Up, Down, Select, Help, Leave, Other };
// Reads one key as a terminal sends it (a character, or an escape sequence in ANSI, application
// or VT52 form) and says what the menu makes of it; `sent` gets its bytes, readable.
MenuKey ReadMenuKey(DemoLink &link, std::string &sent);
// One full screen using colours, attributes, line drawing, cursor addressing and a scroll region.
std::string Vt100DemoScreen();
// A short report sent through the printer port (ESC[5i ... ESC[4i): the item list with a header
// and a form feed at the end; a terminal that prints shows none of it.
std::string PrintReport(const std::vector<std::string> &items);
// `megabytes` MiB of numbered lines (default 1, at most 1024), then the line "FLOOD DONE".
void SendFlood(DemoLink &link, const std::string &megabytes);

} // namespace loomway::demo
