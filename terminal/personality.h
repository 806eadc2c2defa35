// Which terminal the program's emulator is: the profile's TERMINAL value, the name told to the
// host by default (TERMTYPE), and the names loomway-replay takes.
#pragma once

#include <optional>
#include <string_view>

namespace loomway {

enum class TTerminalPersonality { Vt100, Vt220, Wyse50, Wyse60, Viewpoint };

// The profile's and the command line's name ("vt100", "vt220", "wy50", "wy60", "viewpoint"),
// matched without regard to case; nothing for any other text.
std::optional<TTerminalPersonality> PersonalityFromName(std::string_view name);
std::string_view PersonalityName(TTerminalPersonality personality);
// The terminal type the host is told unless the profile names another ("VT100", "WY60"...).
std::string_view DefaultTermType(TTerminalPersonality personality);

} // namespace loomway
