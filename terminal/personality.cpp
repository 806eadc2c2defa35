#include "terminal/personality.h"

#include <algorithm>
#include <array>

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
  return kNames[0];
}

bool SameLetters(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::optional<TTerminalPersonality> PersonalityFromName(std::string_view name) {
  for (const auto &names : kNames) {
    if (SameLetters(names.name, name))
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
