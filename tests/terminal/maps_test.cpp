/*
 * Tests the keyboard and character-set maps that load from the program's built-in resources. A
 * keyboard map translates key names through chained lookups. A character-set map turns text in a
 * named set into draw commands, each a font and a run of bytes. Draw commands come from
 * GenerateDrawScript and are taken one at a time with GetNextDrawCommand until it returns false.
 * Loads must reject damaged resources and must give each map its own entries.
 */
#include "resources/program_resources.h"
#include "terminal/terminal_maps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace loomway {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the named resource out of the program module, or gives an empty vector when the module
// has none, so tests can damage the copy freely.
Bytes Resource(std::string_view name) {
  const auto bytes = ProgramModule().Find(name);
  return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes();
}

struct Piece {
  std::string font, text;
  bool operator==(const Piece &) const = default;
};

// Takes every pending draw command until GetNextDrawCommand returns false. This leaves the script
// empty, so a second call returns nothing unless a new script is generated.
std::vector<Piece> DrawScript(TIpCharSetMapping &map) {
  std::vector<Piece> pieces;
  Piece piece;
  while (map.GetNextDrawCommand(piece.font, piece.text))
    pieces.push_back(piece);
  return pieces;
}

TEST(ElfHash, MatchesTheReferenceValuesAndStaysBelowTwoToThe28) {
  // An empty string hashes to its second argument unchanged, here 5; every expected value is below
  // 268435456.
  EXPECT_EQ(ElfHash("", 5), 5u);
  EXPECT_EQ(ElfHash("VK_LEFT", 0), 185862628u);
  EXPECT_EQ(ElfHash("\\x25", 0), 408405u);
  EXPECT_EQ(ElfHash("VT100-linedraw", 113), 151576087u);
  EXPECT_EQ(ElfHash("shift+ctrl+alt+VK_NUMPAD9", 0), 65385049u);
}

TEST(ProgramResources, HoldBothTablesWithTheirEntryCountsAndSizes) {
  const Bytes keys = Resource("IPVT100KEYMAP");
  const Bytes sets = Resource("ipvt100charset"); // names match without regard to case
  EXPECT_EQ(keys.size(), 3017u);
  EXPECT_EQ(sets.size(), 14422u);
  EXPECT_FALSE(ProgramModule().Find("IPVT100NOTHING"));
  TIpKeyboardMapping keyMap;
  keyMap.LoadFromRes("IPVT100KeyMap");
  EXPECT_EQ(keyMap.Count(), 221);
  TIpCharSetMapping charSetMap;
  charSetMap.LoadFromRes("IPVT100CharSet");
  EXPECT_EQ(charSetMap.Count(), 603);
  // Each load is a map of its own, although the resource is read once.
  TIpKeyboardMapping otherKeys;
  otherKeys.LoadFromRes("IPVT100KeyMap");
  keyMap.Clear();
  EXPECT_EQ(otherKeys.Count(), 221);
  TIpCharSetMapping otherSets;
  otherSets.LoadFromRes("IPVT100CharSet");
  EXPECT_NE(otherSets.Generation(), charSetMap.Generation());
  // An entry added to charSetMap must not appear in otherSets, nor in a map loaded after the
  // change.
  EXPECT_TRUE(charSetMap.AddMapping("Extra", 65, 65, "Symbol", 66));
  EXPECT_EQ(otherSets.Count(), 603);
  EXPECT_EQ(otherSets.Table("Extra"), nullptr);
  TIpCharSetMapping thirdSets;
  thirdSets.LoadFromRes("IPVT100CharSet");
  EXPECT_EQ(thirdSets.Count(), 603);
}

// Each damaged copy of a resource loads nothing, although the map held entries before.
TEST(ProgramResources, DamagedFramingLoadsNothing) {
  struct Case {
    const char *what;
    std::function<void(Bytes &)> damage;
  };
  const std::vector<Case> cases = {
      {"trailing magic", [](Bytes &b) { b.back() = '4'; }},
      {"trailing magic cut short", [](Bytes &b) { b.pop_back(); }},
      {"no trailing magic", [](Bytes &b) { b.resize(b.size() - 4); }},
      {"leading magic", [](Bytes &b) { b[0] = 'a'; }},
      {"count too high", [](Bytes &b) { b[4] += 1; }},
      {"count too low", [](Bytes &b) { b[4] -= 1; }},
      {"negative count", [](Bytes &b) { b[7] = 0xFF; }},
      {"entry cut short", [](Bytes &b) { b.resize(20); }},
      {"empty", [](Bytes &b) { b.clear(); }},
  };
  for (const char *name : {"IPVT100KEYMAP", "IPVT100CHARSET"}) {
    for (const Case &c : cases) {
      Bytes bytes = Resource(name);
      c.damage(bytes);
      // A one-entry module built from the damaged copy stands in for the program module.
      const TProgramResource damaged[] = {{name, bytes.data(), bytes.size()}};
      const TResourceModule module(damaged);
      TIpKeyboardMapping keyMap;
      TIpCharSetMapping charSetMap;
      // Each map first gets one entry, so a count of 0 proves a failed load also empties the map.
      keyMap.AddKey("old", "entry");
      charSetMap.AddMapping("old", 1, 1, "font", 1);
      keyMap.LoadFromRes(module, name);
      charSetMap.LoadFromRes(module, name);
      EXPECT_EQ(keyMap.Count(), 0) << name << ": " << c.what;
      EXPECT_EQ(charSetMap.Count(), 0) << name << ": " << c.what;
    }
    // A module that lacks the resource empties the map as well.
    const TResourceModule empty({});
    TIpKeyboardMapping keyMap;
    keyMap.AddKey("old", "entry");
    keyMap.LoadFromRes(empty, name);
    EXPECT_EQ(keyMap.Count(), 0);
  }
}

TEST(KeyboardMapping, TranslatesAKeyThroughItsThreeLayers) {
  TIpKeyboardMapping map;
  map.LoadFromRes("IPVT100KEYMAP");
  struct Case {
    const char *key, *value;
  };
  for (const Case &c :
       {Case{"\\x25", "VK_LEFT"}, Case{"VK_LEFT", "DEC_LEFTc"}, Case{"DEC_LEFT1", "\\e[D"},
        Case{"\\x6B", "VK_ADD"}, Case{"VK_ADD", "DEC_KP-k"}, Case{"DEC_KP-4", "\\e?m"},
        Case{"\\x90", "VK_NUMLOCK"}, Case{"\\x87", "VK_F24"}, Case{"\\x5A", "VK_Z"},
        Case{"ctrl+VK_DECIMAL", "DEC_KP,k"}, Case{"shift+VK_BACK", "DEC_BS"}, Case{"DEC_KPE5", "\\x0D"},
        Case{"DEC_KP96", "\\eOy"}, Case{"DEC_NULL", "\\x00"}, Case{"\\x0A", ""}, Case{"vk_left", ""}}) {
    // A missing key gives an empty string, and lookups match case exactly, so "vk_left" finds
    // nothing.
    EXPECT_EQ(map.GetValue(c.key), c.value) << c.key;
  }
}

TEST(KeyboardMapping, KeepsTheFirstValueAndCutsTextsTo63Bytes) {
  TIpKeyboardMapping map;
  EXPECT_TRUE(map.AddKey("k", "first"));
  EXPECT_FALSE(map.AddKey("k", "second"));
  EXPECT_EQ(map.GetValue("k"), "first");
  const std::string longKey(70, 'x');
  EXPECT_TRUE(map.AddKey(longKey, std::string(70, 'v')));
  // Both key and value keep only their first 63 bytes, so the 70-byte key is found by its 63-byte
  // prefix.
  EXPECT_EQ(map.GetValue(longKey.substr(0, 63)), std::string(63, 'v'));
  // After cutting, this 64-byte key equals the stored one and is refused as a duplicate.
  EXPECT_FALSE(map.AddKey(longKey.substr(0, 63) + "y", "other"));
  EXPECT_EQ(map.Count(), 2);
  map.Clear();
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.GetValue("k"), "");
}

TEST(CharSetMapping, AddsWholeRangesOrNothing) {
  TIpCharSetMapping map;
  // A range whose end is below its start is accepted but adds nothing.
  EXPECT_TRUE(map.AddMapping("S", 10, 9, "F", 0));
  EXPECT_EQ(map.Count(), 0);
  EXPECT_TRUE(map.AddMapping("S", 65, 66, "F", 200));
  // Code 65 already exists in set "S", so the whole range is refused and none of 60–64 is added.
  EXPECT_FALSE(map.AddMapping("S", 60, 65, "G", 0));
  EXPECT_EQ(map.Count(), 2);
  EXPECT_TRUE(map.AddMapping("T", 60, 65, "G", 0)); // another set
  // Code 256 is past the byte range, so the call fails and adds nothing.
  EXPECT_FALSE(map.AddMapping("U", 250, 256, "G", 0));
  // Targets count up from 255, so code 2 would need 256 and the range fails.
  EXPECT_FALSE(map.AddMapping("U", 1, 2, "G", 255));
  // That leaves 2 entries in "S" plus 6 in "T" (60 to 65), 8 in all.
  EXPECT_EQ(map.Count(), 8);
  map.GenerateDrawScript("S", "AB");
  // Codes 65 and 66 map to targets 200 and 201, one run in font "F".
  EXPECT_EQ(DrawScript(map), (std::vector<Piece>{{"F", "\xC8\xC9"}}));
}

TEST(CharSetMapping, DrawScriptGroupsConsecutiveBytesOfOneFont) {
  TIpCharSetMapping map;
  map.LoadFromRes("IPVT100CHARSET");
  struct Case {
    const char *set;
    std::string text;
    std::vector<Piece> pieces;
  };
  // Bytes without a mapping in the set, and all bytes of an unknown set, go to "<Default>"
  // unchanged, including a NUL. A new piece starts wherever the font changes.
  const std::vector<Case> cases = {
      {"VT100-linedraw", "aq", {{"Terminal", "\xB1\xC4"}}},
      {"VT100-linedraw", "1q", {{"Terminal", "1\xC4"}}},
      {"VT100-USASCII", "1q", {{"<Default>", "1q"}}},
      {"VT100-UK",
       "#1",
       {{"<Default>", "\xA3"
                      "1"}}},
      {"VT100-ROM2", "_`lqk~", {{"Terminal", "\x20\x04\xDA\xC4\xBF\xFA"}}},
      {"VT100-USASCII",
       "a\xE9\xEAz\x01",
       {{"<Default>", "a"}, {"Terminal", "\xE9\xEA"}, {"<Default>", "z\x01"}}},
      {"VT100-ROM1", std::string("x\0y", 3), {{"<Default>", std::string("x\0y", 3)}}},
      {"no such set", "q", {{"<Default>", "q"}}},
  };
  for (const Case &c : cases) {
    map.GenerateDrawScript(c.set, c.text);
    EXPECT_EQ(DrawScript(map), c.pieces) << c.set << " " << c.text;
  }
  map.GenerateDrawScript("VT100-linedraw", "x");
  // Empty text leaves the pending script from the previous call in place.
  map.GenerateDrawScript("VT100-linedraw", ""); // changes nothing
  EXPECT_EQ(DrawScript(map), (std::vector<Piece>{{"Terminal", "\xB3"}}));
  std::string font, text;
  EXPECT_FALSE(map.GetNextDrawCommand(font, text));
  map.GenerateDrawScript("VT100-linedraw", "x");
  // Clear also drops a script that has not been read.
  map.Clear();
  EXPECT_FALSE(map.GetNextDrawCommand(font, text));
}

TEST(CharSetMapping, ListsEachFontNameOnceWhateverItsCase) {
  TIpCharSetMapping map;
  map.LoadFromRes("IPVT100CHARSET");
  map.AddMapping("Extra", 1, 3, "TERMINAL", 1);
  map.AddMapping("Extra", 4, 4, "Symbol", 1);
  std::vector<std::string> names = {"stale"};
  // The "stale" entry must be replaced, and "TERMINAL" must collapse into the already listed
  // "Terminal".
  map.GetFontNames(names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"<Default>", "Symbol", "Terminal"}));
}

} // namespace
} // namespace loomway
