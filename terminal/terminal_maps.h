// The VT100 emulator's keyboard and character-set knowledge as data: two small hash tables
// filled from the program's resources "IPVT100KEYMAP" and "IPVT100CHARSET".
#pragma once

#include "resources/program_resources.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace loomway {

// The ELF (PJW) hash of a short text, from a starting value; always below 0x10000000.
std::uint32_t ElfHash(std::string_view text, std::uint32_t start);

// Key texts to key texts: virtual-key code -> key name -> VT100 key -> byte sequence.
class TIpKeyboardMapping {
public:
  TIpKeyboardMapping();

  // False, changing nothing, when the key is present.
  bool AddKey(std::string_view Key, std::string_view Value);
  // The value (at most 63 bytes), or an empty text when the key is absent.
  std::string GetValue(std::string_view Key) const;
  void Clear();
  int Count() const { return count_; }
  // From a resource of the module (the program's own by default, read once per process); a
  // missing or damaged resource leaves the map empty.
  void LoadFromRes(std::string_view ResourceName);
  void LoadFromRes(const TResourceModule &Module, std::string_view ResourceName);

private:
  struct Entry {
    std::string Key;
    std::string Value;
  };
  const Entry *Find(std::string_view key, const std::vector<Entry> &bucket) const;
  std::vector<std::vector<Entry>> buckets_;
  int count_ = 0;
};

// A character of a named VT100 character set to a font and a glyph in it. Each set is kept as
// a table indexed by byte, so painting a cell costs two lookups.
class TIpCharSetMapping {
public:
  // The font name that stands for the terminal's own font.
  static constexpr std::string_view kDefaultFont = "<Default>";
  // FontName(kDefaultFontIndex) is kDefaultFont.
  static constexpr std::uint16_t kDefaultFontIndex = 0;

  // One set as painting reads it: the glyph and the font (an index for FontName) of each byte.
  // A byte without an entry is drawn as itself in the terminal's own font.
  struct SetTable {
    std::array<std::uint8_t, 256> Glyph;
    std::array<std::uint16_t, 256> Font;
    // Every byte below this one is drawn as itself in the terminal's own font.
    int DrawnAsItIsBelow = 256;
  };

  TIpCharSetMapping();
  // A copy is a new state of the map: it has a generation of its own.
  TIpCharSetMapping(const TIpCharSetMapping &other);
  TIpCharSetMapping &operator=(const TIpCharSetMapping &other);

  // One entry per character First .. Last with glyphs counting up from FirstGlyph. True with
  // nothing added when Last < First; false with nothing added when any of them is mapped.
  bool AddMapping(std::string_view CharSet, int First, int Last, std::string_view FontName, int FirstGlyph);
  // Each distinct font name once (compared without regard to case), in the order of the
  // table's hash buckets.
  void GetFontNames(std::vector<std::string> &List) const;
  // Splits Text into pieces of consecutive bytes drawn in the same font, replacing each mapped
  // byte by its glyph; an empty text leaves the previous script as it is.
  void GenerateDrawScript(std::string_view CharSet, std::string_view Text);
  // The next piece of the script; false when it is used up.
  bool GetNextDrawCommand(std::string &FontName, std::string &Text);
  void Clear();
  int Count() const { return count_; }
  void LoadFromRes(std::string_view ResourceName);
  void LoadFromRes(const TResourceModule &Module, std::string_view ResourceName);

  // The table of a set; nullptr when the set has no entry. Valid until the map changes.
  const SetTable *Table(std::string_view CharSet) const;
  const std::string &FontName(std::uint16_t Font) const { return fonts_[Font]; }
  // Fonts are numbered 0 (kDefaultFont) .. FontCount() - 1.
  int FontCount() const { return static_cast<int>(fonts_.size()); }
  // Changes whenever entries come or go, so that a table found earlier can be checked.
  std::uint32_t Generation() const { return generation_; }

private:
  struct Set {
    std::string Name;
    SetTable Table;
    std::bitset<256> Mapped;
  };
  struct Entry {
    std::uint16_t Set;
    std::uint8_t Char;
  };
  struct Piece {
    std::uint16_t Font;
    std::string Text;
  };
  // -1 when there is no set of that name.
  int SetIndex(std::string_view name) const;
  // -1 when no more fonts can be numbered.
  int FontIndex(std::string_view name);

  std::vector<Set> sets_;
  std::vector<std::string> fonts_;
  // Every entry in the order it was added, for the bucket order of GetFontNames.
  std::vector<Entry> entries_;
  int count_ = 0;
  std::uint32_t generation_;
  // The draw script; pieces (and their text storage) are reused from one script to the next.
  std::vector<Piece> script_;
  std::size_t scriptLength_ = 0;
  std::size_t scriptNext_ = 0;
};

} // namespace loomway
