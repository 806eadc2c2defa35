/*
 * Reads keyboard and character-set maps from "AHT3" resources and answers lookups on them. Both
 * maps load through LoadMap and ReadResource, which check the framing and pass each entry to a
 * map-specific reader. ProgramMap reads each program resource once, and the one-argument
 * LoadFromRes copies that cached map. The keyboard map is a chained hash table keyed by ElfHash.
 * The character-set map keeps a 256-entry glyph and font table per set, a list of added entries
 * and a generation number that changes on every change or copy. GenerateDrawScript splits a text
 * into runs of one font, which GetNextDrawCommand then hands out one per call.
 */
#include "terminal/terminal_maps.h"

#include "text/text_case.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace loomway {

namespace {

constexpr std::size_t kKeyBuckets = 57;
constexpr std::size_t kCharSetBuckets = 199;
// Stored texts keep at most this many bytes.
constexpr std::size_t kShortTextMax = 63;
constexpr char kMagic[4] = {'A', 'H', 'T', '3'};
// Character sets and fonts are numbered in 16 bits; the resources hold five and two.
constexpr std::size_t kMaxNumbered = std::numeric_limits<std::uint16_t>::max();

// Keys, values, set and font names are all cut here when stored and when looked up. A 70-byte key
// is therefore stored under, and found by, its first 63 bytes.
std::string_view Short(std::string_view text) {
  return text.substr(0, kShortTextMax);
}

// Reads the "AHT3" layout: magic, count, entries, magic.
class ResourceReader {
public:
  explicit ResourceReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Magic() {
    // bytes_.size() - at_ cannot wrap, because every read advances at_ only after checking that
    // the bytes are there. A mismatch leaves at_ unchanged.
    if (bytes_.size() - at_ < 4 || std::memcmp(bytes_.data() + at_, kMagic, 4) != 0)
      return false;
    at_ += 4;
    return true;
  }
  std::optional<std::int32_t> Count() {
    if (bytes_.size() - at_ < 4)
      return std::nullopt;
    std::uint32_t value = 0;
    // Little-endian: bytes 01 00 00 00 give 1. A value of 0x80000000 or more turns negative, and
    // ReadResource's loop then reads no entries.
    for (int i = 3; i >= 0; --i)
      value = value << 8 | bytes_[at_ + i];
    at_ += 4;
    return static_cast<std::int32_t>(value);
  }
  std::optional<std::uint8_t> Byte() {
    if (at_ >= bytes_.size())
      return std::nullopt;
    return bytes_[at_++];
  }
  std::optional<std::string_view> Text() {
    // One length byte, so a text holds at most 255 bytes. The view points into the resource's
    // bytes rather than into a copy.
    const auto length = Byte();
    if (!length || bytes_.size() - at_ < *length)
      return std::nullopt;
    std::string_view text(reinterpret_cast<const char *>(bytes_.data() + at_), *length);
    at_ += *length;
    return text;
  }

private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Runs readEntry count times between the two magics; false (the caller clears) when the
// resource is missing, short or wrongly framed.
template <typename ReadEntry>
bool ReadResource(const TResourceModule &module, std::string_view name, ReadEntry readEntry) {
  const auto bytes = module.Find(name);
  if (!bytes)
    return false;
  ResourceReader reader(*bytes);
  if (!reader.Magic())
    return false;
  const auto count = reader.Count();
  if (!count)
    return false;
  for (std::int32_t i = 0; i < *count; ++i)
    if (!readEntry(reader))
      return false;
  // The closing magic must come right after the last entry; any bytes after it are not looked at.
  return reader.Magic();
}

// Clears the map, then fills it; anything short of a complete, well-framed resource leaves it
// empty.
template <typename Map, typename ReadEntry>
void LoadMap(Map &map, const TResourceModule &module, std::string_view name, ReadEntry readEntry) {
  // The first Clear drops old contents before reading. The second drops entries already added when
  // a later entry, the count or the closing magic fails.
  map.Clear();
  if (!ReadResource(module, name, readEntry))
    map.Clear();
}

// Numbers for TIpCharSetMapping::Generation, unique in the process, so that no two states of any
// map (copies included) share one.
std::uint32_t NextGeneration() {
  // Atomic, so maps created on different threads still get distinct numbers.
  static std::atomic<std::uint32_t> last{0};
  return ++last;
}

// The program's resources never change: each is read once, and its map copied after that.
template <typename Map> const Map &ProgramMap(std::string_view name) {
  static std::mutex lock;
  static std::map<std::string, Map, std::less<>> loaded;
  // The whole lookup and first load run under the lock. The returned reference stays valid after
  // it is released, because std::map nodes do not move on insertion and entries are neither
  // removed nor changed.
  const std::lock_guard<std::mutex> guard(lock);
  auto it = loaded.find(name);
  if (it == loaded.end()) {
    Map map;
    map.LoadFromRes(ProgramModule(), name);
    it = loaded.emplace(std::string(name), std::move(map)).first;
  }
  return it->second; // entries are never removed
}

} // namespace

// Seeded with start; GetFontNames passes a character code there. Worked example: "A" from 0 gives
// h = 0x41 = 65 and no high bits, so 65; 65 % 57 puts that key in bucket 8.
std::uint32_t ElfHash(std::string_view text, std::uint32_t start) {
  std::uint32_t h = start;
  for (unsigned char c : text) {
    h = (h << 4) + c;
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0)
      h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// ---- keyboard map ----

void TIpKeyboardMapping::LoadFromRes(std::string_view ResourceName) {
  *this = ProgramMap<TIpKeyboardMapping>(ResourceName);
}

TIpKeyboardMapping::TIpKeyboardMapping() : buckets_(kKeyBuckets) {}

const TIpKeyboardMapping::Entry *TIpKeyboardMapping::Find(std::string_view key,
                                                          const std::vector<Entry> &bucket) const {
  for (const Entry &entry : bucket)
    if (entry.Key == key)
      return &entry;
  return nullptr;
}

bool TIpKeyboardMapping::AddKey(std::string_view Key, std::string_view Value) {
  Key = Short(Key);
  // On a duplicate the first value stays and false is returned.
  std::vector<Entry> &bucket = buckets_[ElfHash(Key, 0) % kKeyBuckets];
  if (Find(Key, bucket))
    return false;
  // New entries go to the front of their bucket.
  bucket.insert(bucket.begin(), Entry{std::string(Key), std::string(Short(Value))});
  ++count_;
  return true;
}

std::string TIpKeyboardMapping::GetValue(std::string_view Key) const {
  Key = Short(Key);
  const Entry *entry = Find(Key, buckets_[ElfHash(Key, 0) % kKeyBuckets]);
  // An absent key gives the same empty string as a key mapped to an empty value.
  return entry ? entry->Value : std::string();
}

void TIpKeyboardMapping::Clear() {
  for (auto &bucket : buckets_)
    bucket.clear();
  count_ = 0;
}

void TIpKeyboardMapping::LoadFromRes(const TResourceModule &Module, std::string_view ResourceName) {
  LoadMap(*this, Module, ResourceName, [this](ResourceReader &reader) {
    const auto key = reader.Text();
    // An entry is a key text followed by a value text. A value that cannot be read fails the whole
    // load, but a duplicate key does not.
    const auto value = key ? reader.Text() : std::nullopt;
    if (!value)
      return false;
    AddKey(*key, *value); // a duplicate is ignored
    return true;
  });
}

// ---- character-set map ----

TIpCharSetMapping::TIpCharSetMapping() : fonts_{std::string(kDefaultFont)}, generation_(NextGeneration()) {}

// The draw script is not copied, and the copy gets a generation of its own.
TIpCharSetMapping::TIpCharSetMapping(const TIpCharSetMapping &other)
    : sets_(other.sets_), fonts_(other.fonts_), entries_(other.entries_), count_(other.count_),
      generation_(NextGeneration()) {}

TIpCharSetMapping &TIpCharSetMapping::operator=(const TIpCharSetMapping &other) {
  if (this != &other) {
    sets_ = other.sets_;
    fonts_ = other.fonts_;
    entries_ = other.entries_;
    count_ = other.count_;
    // The target's pieces are kept for reuse, but none are pending.
    scriptLength_ = 0;
    scriptNext_ = 0;
    generation_ = NextGeneration();
  }
  return *this;
}

void TIpCharSetMapping::LoadFromRes(std::string_view ResourceName) {
  *this = ProgramMap<TIpCharSetMapping>(ResourceName);
}

// Exact, case-sensitive match; -1 when the set is absent.
int TIpCharSetMapping::SetIndex(std::string_view name) const {
  for (std::size_t i = 0; i < sets_.size(); ++i)
    if (sets_[i].Name == name)
      return static_cast<int>(i);
  return -1;
}

const TIpCharSetMapping::SetTable *TIpCharSetMapping::Table(std::string_view CharSet) const {
  const int index = SetIndex(Short(CharSet));
  // The pointer goes into sets_, so an AddMapping that creates a set can reallocate the vector and
  // leave the pointer dangling.
  return index < 0 ? nullptr : &sets_[static_cast<std::size_t>(index)].Table;
}

int TIpCharSetMapping::FontIndex(std::string_view name) {
  // Fonts are few, and entries of one font come together: search from the newest.
  for (std::size_t i = fonts_.size(); i-- > 0;)
    if (fonts_[i] == name)
      return static_cast<int>(i);
  // A new index is then at most 65535 and still fits the 16-bit Font table.
  if (fonts_.size() > kMaxNumbered)
    return -1;
  fonts_.emplace_back(name);
  return static_cast<int>(fonts_.size() - 1);
}

bool TIpCharSetMapping::AddMapping(std::string_view CharSet, int First, int Last, std::string_view FontName,
                                   int FirstGlyph) {
  // An empty range changes nothing and counts as success.
  if (Last < First)
    return true;
  // Characters and glyphs are bytes; a range reaching outside them cannot be mapped.
  if (First < 0 || Last > 255 || FirstGlyph < 0 || FirstGlyph + (Last - First) > 255)
    return false;
  CharSet = Short(CharSet);
  FontName = Short(FontName);
  int index = SetIndex(CharSet);
  if (index >= 0) {
    const Set &set = sets_[static_cast<std::size_t>(index)];
    // If any character in the range is already mapped, the whole range is refused before anything
    // changes.
    for (int c = First; c <= Last; ++c)
      if (set.Mapped[static_cast<std::size_t>(c)])
        return false;
  } else if (sets_.size() > kMaxNumbered) {
    return false;
  }
  const int font = FontIndex(FontName);
  if (font < 0)
    return false;
  if (index < 0) {
    Set &created = sets_.emplace_back();
    created.Name = CharSet;
    // A new set starts as the identity in the default font, so characters never mapped draw as
    // themselves.
    for (int c = 0; c < 256; ++c) {
      created.Table.Glyph[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
      created.Table.Font[static_cast<std::size_t>(c)] = kDefaultFontIndex;
    }
    index = static_cast<int>(sets_.size()) - 1;
  }
  Set &set = sets_[static_cast<std::size_t>(index)];
  for (int c = First; c <= Last; ++c) {
    const auto ch = static_cast<std::size_t>(c);
    set.Mapped[ch] = true;
    set.Table.Glyph[ch] = static_cast<std::uint8_t>(FirstGlyph + c - First);
    set.Table.Font[ch] = static_cast<std::uint16_t>(font);
    // Keeps DrawnAsItIsBelow at or below the lowest code drawn as something other than itself in
    // the default font. Mapping 65 to glyph 66 lowers it to 65 if it was higher; mapping 65 to 65
    // in the default font leaves it alone.
    if (c < set.Table.DrawnAsItIsBelow && (c != FirstGlyph + c - First || font != kDefaultFontIndex))
      set.Table.DrawnAsItIsBelow = c;
    // One entry per character, in the order added; GetFontNames walks these.
    entries_.push_back({static_cast<std::uint16_t>(index), static_cast<std::uint8_t>(c)});
    ++count_;
  }
  generation_ = NextGeneration();
  return true;
}

void TIpCharSetMapping::GetFontNames(std::vector<std::string> &List) const {
  // The hash buckets of the entries, each newest first.
  std::vector<std::pair<std::uint32_t, std::size_t>> order;
  order.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry &entry = entries_[i];
    const std::uint32_t bucket = ElfHash(sets_[entry.Set].Name, entry.Char) % kCharSetBuckets;
    // The second key is entries_.size() - i. With three entries, indices 0, 1 and 2 get 3, 2 and
    // 1, so within one bucket the newest sorts first.
    order.emplace_back(bucket, entries_.size() - i);
  }
  std::sort(order.begin(), order.end());
  List.clear();
  for (const auto &[bucket, newest] : order) {
    const Entry &entry = entries_[entries_.size() - newest];
    const std::string &name = fonts_[sets_[entry.Set].Table.Font[entry.Char]];
    // Names are compared with SameText, so names differing only in case are listed once, in the
    // spelling met first. The default font appears only if some entry uses it.
    if (std::none_of(List.begin(), List.end(), [&](const std::string &seen) { return SameText(seen, name); }))
      List.push_back(name);
  }
}

void TIpCharSetMapping::GenerateDrawScript(std::string_view CharSet, std::string_view Text) {
  // An empty text returns here, leaving any earlier script still pending.
  if (Text.empty())
    return;
  const SetTable *table = Table(CharSet);
  scriptLength_ = 0;
  scriptNext_ = 0;
  Piece *piece = nullptr;
  for (char c : Text) {
    const auto ch = static_cast<std::uint8_t>(c);
    // For an unknown set every byte stays unchanged in the default font. If 'a' and 'b' map to
    // font 1 and 'c' does not, "abc" gives two pieces: font 1 with "ab", then the default font
    // with "c".
    const std::uint16_t font = table != nullptr ? table->Font[ch] : kDefaultFontIndex;
    // Fonts are kept once each, so equal names are equal indices.
    if (piece == nullptr || piece->Font != font) {
      if (scriptLength_ == script_.size())
        script_.emplace_back();
      piece = &script_[scriptLength_++];
      piece->Font = font;
      piece->Text.clear();
    }
    piece->Text.push_back(static_cast<char>(table != nullptr ? table->Glyph[ch] : ch));
  }
}

bool TIpCharSetMapping::GetNextDrawCommand(std::string &FontName, std::string &Text) {
  // Pieces come out in text order; false once all are taken or after a Clear.
  if (scriptNext_ >= scriptLength_)
    return false;
  const Piece &piece = script_[scriptNext_++];
  FontName = fonts_[piece.Font];
  Text = piece.Text;
  return true;
}

void TIpCharSetMapping::Clear() {
  scriptLength_ = 0;
  scriptNext_ = 0;
  sets_.clear();
  // Keeps only the first font, the default the constructor put there, so kDefaultFontIndex entries
  // still name a font.
  fonts_.resize(1);
  entries_.clear();
  count_ = 0;
  generation_ = NextGeneration();
}

void TIpCharSetMapping::LoadFromRes(const TResourceModule &Module, std::string_view ResourceName) {
  LoadMap(*this, Module, ResourceName, [this](ResourceReader &reader) {
    const auto charSet = reader.Text();
    const auto font = charSet ? reader.Text() : std::nullopt;
    // An entry is a set name, a font name, a character byte and a glyph byte, each mapped as a
    // one-character range. An AddMapping refusal does not stop the load.
    const auto ch = font ? reader.Byte() : std::nullopt;
    const auto glyph = ch ? reader.Byte() : std::nullopt;
    if (!glyph)
      return false;
    AddMapping(*charSet, *ch, *ch, *font, *glyph); // a duplicate is ignored
    return true;
  });
}

} // namespace loomway
