// The TERM command's data-entry screen, spelled for the terminal the client announced.
#pragma once

#include <string>
#include <string_view>

namespace loomway::demo {

// The terminal a client's type names: "vt220", "wy50", "wy60" or "viewpoint" (their usual
// synonyms too, in any case), else "vt100".
std::string_view TermScreenTerminal(std::string_view terminalType);
// A customer-entry screen: a title, a box, protected labels, underlined fields and a
// function-key label line, the cursor left below the box, in the terminal's own strings.
std::string TermScreen(std::string_view terminalType);

} // namespace loomway::demo
