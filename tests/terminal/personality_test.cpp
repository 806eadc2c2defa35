/*
 * Checks the two-way mapping between terminal personalities and their names. Parsing ignores case
 * and refuses empty, truncated or over-long names. Each personality's name parses back to it, and
 * each has a non-empty default terminal type.
 */
#include "terminal/personality.h"

#include <gtest/gtest.h>

namespace loomway {
namespace {

TEST(Personality, NamesReadWithoutCaseAndOthersRefused) {
  struct Case {
    const char *text;
    std::optional<TTerminalPersonality> expected;
  };
  const Case cases[] = {
      {"vt100", TTerminalPersonality::Vt100},
      {"VT220", TTerminalPersonality::Vt220},
      {"Wy50", TTerminalPersonality::Wyse50},
      {"wy60", TTerminalPersonality::Wyse60},
      {"viewpoint", TTerminalPersonality::Viewpoint},
      {"", std::nullopt},
      {"wy6", std::nullopt},
      {"vt1000", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PersonalityFromName(c.text), c.expected) << c.text;
}

TEST(Personality, EachNameComesBackAndHasItsTermType) {
  for (auto p : {TTerminalPersonality::Vt100, TTerminalPersonality::Vt220, TTerminalPersonality::Wyse50,
                 TTerminalPersonality::Wyse60, TTerminalPersonality::Viewpoint}) {
    // This is a round trip: the name produced for a personality must parse back to the same value.
    EXPECT_EQ(PersonalityFromName(PersonalityName(p)), p);
    EXPECT_FALSE(DefaultTermType(p).empty());
  }
  EXPECT_EQ(DefaultTermType(TTerminalPersonality::Wyse60), "WY60");
}

} // namespace
} // namespace loomway
