/*
 * Maps each terminal personality to its profile name and its default host terminal type through
 * one table. Both directions search the table in order.
 */
#include "terminal/personality.h"

#include <array>

#include "text/text_case.h"

namespace loomway {
namespace {

struct TPersonalityNames {
  TTerminalPersonality personality;
  std::string_view name;
  std::string_view termType;
};

constexpr std::array<TPersonalityNames, 5> kNames = {{
    {TTerminalPersonality::Vt100, "vt100", "VT100"},
    {TTerminalPersonality::Vt220, "vt220", "VT220"},
    {TTerminalPersonality::Wyse50, "wy50", "WY50"},
    {TTerminalPersonality::Wyse60, "wy60", "WY60"},
    {TTerminalPersonality::Viewpoint, "viewpoint", "VIEWPOINT"},
}};

const TPersonalityNames &NamesOf(TTerminalPersonality personality) {
  for (const auto &names : kNames) {
    if (names.personality == personality)
      return names;
  }
  // A personality missing from the table gets the first entry's names.
  return kNames[0];
}

} // namespace

std::optional<TTerminalPersonality> PersonalityFromName(std::string_view name) {
  for (const auto &names : kNames) {
    // The first entry whose name matches wins.
    if (SameText(names.name, name))
      return names.personality;
  }
  return std::nullopt;
}

std::string_view PersonalityName(TTerminalPersonality personality) {
  return NamesOf(personality).name;
}

std::string_view DefaultTermType(TTerminalPersonality personality) {
  return NamesOf(personality).termType;
}

} // namespace loomway
