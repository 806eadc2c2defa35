// Fixed texts of the demo host: the command list, the VT100 showcase screen, text floods.
#pragma once

#include <string>
#include <vector>

#include "demo_link.h"

namespace loomway::demo {

std::string HelpText();
// One full screen using colours, attributes, line drawing, cursor addressing and a scroll region.
std::string Vt100DemoScreen();
// A short report sent through the printer port (ESC[5i ... ESC[4i): the item list with a header
// and a form feed at the end; a terminal that prints shows none of it.
std::string PrintReport(const std::vector<std::string> &items);
// `megabytes` MiB of numbered lines (default 1, at most 1024), then the line "FLOOD DONE".
void SendFlood(DemoLink &link, const std::string &megabytes);

} // namespace loomway::demo
