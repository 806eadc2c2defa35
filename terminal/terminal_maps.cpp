#include "terminal/terminal_maps.h"

#include "text/text_case.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace loomway {

namespace {

constexpr std::size_t kKeyBuckets = 57;
constexpr std::size_t kCharSetBuckets = 199;
// Stored texts keep at most this many bytes.
constexpr std::size_t kShortTextMax = 63;
constexpr char kMagic[4] = {'A', 'H', 'T', '3'};

std::string_view Short(std::string_view text) {
  return text.substr(0, kShortTextMax);
}

// Reads the "AHT3" layout: magic, count, entries, magic.
class ResourceReader {
public:
  explicit ResourceReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Magic() {
    if (bytes_.size() - at_ < 4 || std::memcmp(bytes_.data() + at_, kMagic, 4) != 0)
      return false;
    at_ += 4;
    return true;
  }
  std::optional<std::int32_t> Count() {
    if (bytes_.size() - at_ < 4)
      return std::nullopt;
    std::uint32_t value = 0;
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
  return reader.Magic();
}

// Clears the map, then fills it; anything short of a complete, well-framed resource leaves it
// empty.
template <typename Map, typename ReadEntry>
void LoadMap(Map &map, const TResourceModule &module, std::string_view name, ReadEntry readEntry) {
  map.Clear();
  if (!ReadResource(module, name, readEntry))
    map.Clear();
}

} // namespace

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
    const auto value = key ? reader.Text() : std::nullopt;
    if (!value)
      return false;
    AddKey(*key, *value); // a duplicate is ignored
    return true;
  });
}

// ---- character-set map ----

TIpCharSetMapping::TIpCharSetMapping() : buckets_(kCharSetBuckets) {}

const TIpCharSetMapping::Entry *TIpCharSetMapping::Find(std::string_view charSet, std::uint8_t ch) const {
  for (const Entry &entry : buckets_[ElfHash(charSet, ch) % kCharSetBuckets])
    if (entry.Char == ch && entry.CharSet == charSet)
      return &entry;
  return nullptr;
}

bool TIpCharSetMapping::AddMapping(std::string_view CharSet, int First, int Last, std::string_view FontName,
                                   int FirstGlyph) {
  if (Last < First)
    return true;
  // Characters and glyphs are bytes; a range reaching outside them cannot be mapped.
  if (First < 0 || Last > 255 || FirstGlyph < 0 || FirstGlyph + (Last - First) > 255)
    return false;
  CharSet = Short(CharSet);
  FontName = Short(FontName);
  for (int c = First; c <= Last; ++c)
    if (Find(CharSet, static_cast<std::uint8_t>(c)))
      return false;
  for (int c = First; c <= Last; ++c) {
    const auto ch = static_cast<std::uint8_t>(c);
    auto &bucket = buckets_[ElfHash(CharSet, ch) % kCharSetBuckets];
    bucket.insert(bucket.begin(), Entry{std::string(CharSet), std::string(FontName), ch,
                                        static_cast<std::uint8_t>(FirstGlyph + c - First)});
    ++count_;
  }
  return true;
}

void TIpCharSetMapping::GetFontNames(std::vector<std::string> &List) const {
  List.clear();
  for (const auto &bucket : buckets_)
    for (const Entry &entry : bucket)
      if (std::none_of(List.begin(), List.end(),
                       [&](const std::string &name) { return SameText(name, entry.FontName); }))
        List.push_back(entry.FontName);
}

void TIpCharSetMapping::GenerateDrawScript(std::string_view CharSet, std::string_view Text) {
  if (Text.empty())
    return;
  CharSet = Short(CharSet);
  scriptLength_ = 0;
  scriptNext_ = 0;
  Piece *piece = nullptr;
  for (char c : Text) {
    const auto ch = static_cast<std::uint8_t>(c);
    const Entry *entry = Find(CharSet, ch);
    const std::string_view font = entry ? std::string_view(entry->FontName) : kDefaultFont;
    if (!piece || piece->FontName != font) {
      if (scriptLength_ == script_.size())
        script_.emplace_back();
      piece = &script_[scriptLength_++];
      piece->FontName.assign(font);
      piece->Text.clear();
    }
    piece->Text.push_back(static_cast<char>(entry ? entry->Glyph : ch));
  }
}

bool TIpCharSetMapping::GetNextDrawCommand(std::string &FontName, std::string &Text) {
  if (scriptNext_ >= scriptLength_)
    return false;
  const Piece &piece = script_[scriptNext_++];
  FontName = piece.FontName;
  Text = piece.Text;
  return true;
}

void TIpCharSetMapping::Clear() {
  scriptLength_ = 0;
  scriptNext_ = 0;
  for (auto &bucket : buckets_)
    bucket.clear();
  count_ = 0;
}

void TIpCharSetMapping::LoadFromRes(const TResourceModule &Module, std::string_view ResourceName) {
  LoadMap(*this, Module, ResourceName, [this](ResourceReader &reader) {
    const auto charSet = reader.Text();
    const auto font = charSet ? reader.Text() : std::nullopt;
    const auto ch = font ? reader.Byte() : std::nullopt;
    const auto glyph = ch ? reader.Byte() : std::nullopt;
    if (!glyph)
      return false;
    AddMapping(*charSet, *ch, *ch, *font, *glyph); // a duplicate is ignored
    return true;
  });
}

} // namespace loomway
