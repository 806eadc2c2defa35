#include "corpora.h"

#include <cstdint>

namespace loomway::bench {

namespace {

// xorshift64*: a fixed sequence on every platform.
class Random {
public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }

private:
  std::uint64_t state_;
};

void Words(std::string &out, Random &random, int length) {
  for (int i = 0; i < length; ++i)
    out += random.Below(6) == 0 ? ' ' : static_cast<char>(random.Between('!', '~'));
}

void Csi(std::string &out, int a, char final) {
  out += "\x1b[" + std::to_string(a) + final;
}

void Csi(std::string &out, int a, int b, char final) {
  out += "\x1b[" + std::to_string(a) + ";" + std::to_string(b) + final;
}

// Scrolling text: lines of any length up to the width.
void PlainChunk(std::string &out, Random &random) {
  Words(out, random, random.Between(0, 80));
  out += "\r\n";
}

// Colour and attribute changes every few characters, as coloured listings produce.
void SgrChunk(std::string &out, Random &random) {
  static constexpr int kCodes[] = {0, 1, 4, 5, 7, 22, 24, 25, 27};
  for (int used = 0; used < 72;) {
    out += "\x1b[";
    const int params = random.Between(1, 3);
    for (int p = 0; p < params; ++p) {
      const int pick = random.Below(3);
      const int code = pick == 0 ? kCodes[random.Below(9)] : (pick == 1 ? 30 : 40) + random.Below(8);
      out += std::to_string(code) + (p + 1 < params ? ";" : "m");
    }
    const int length = random.Between(1, 8);
    Words(out, random, length);
    used += length;
  }
  out += "\r\n";
}

// A full screen painted row by row with absolute cursor addressing, as menus and editors do.
void RedrawChunk(std::string &out, Random &random) {
  out += random.Below(4) == 0 ? "\x1b[H\x1b[2J" : "\x1b[H";
  for (int row = 1; row <= 24; ++row) {
    Csi(out, row, 1, 'H');
    const int length = random.Between(40, 80);
    Words(out, random, length);
    if (length < 80)
      out += "\x1b[K";
  }
  Csi(out, random.Between(1, 24), random.Between(1, 80), 'H');
}

// Editing inside scroll regions: region changes, inserted and deleted lines and characters.
void RegionsChunk(std::string &out, Random &random) {
  const int top = random.Between(1, 12);
  const int bottom = random.Between(top + 1, 24);
  Csi(out, top, bottom, 'r');
  for (int step = 0; step < 12; ++step) {
    Csi(out, random.Between(top, bottom), random.Between(1, 80), 'H');
    switch (random.Below(6)) {
    case 0: Csi(out, random.Between(1, 3), 'L'); break;
    case 1: Csi(out, random.Between(1, 3), 'M'); break;
    case 2: Csi(out, random.Between(1, 8), '@'); break;
    case 3: Csi(out, random.Between(1, 8), 'P'); break;
    case 4:
      Csi(out, bottom, 1, 'H');
      out += "\n\n";
      break;
    default: out += "\x1bM"; break;
    }
    Words(out, random, random.Between(4, 30));
  }
  if (random.Below(4) == 0)
    out += "\x1b[r";
}

// Boxes drawn in the line-drawing set, switched through G0 designation and through SO / SI.
void LineDrawChunk(std::string &out, Random &random) {
  const int width = random.Between(4, 40);
  const int height = random.Between(3, 10);
  const int left = random.Between(1, 80 - width);
  const int top = random.Between(1, 24 - height);
  const bool shift = random.Below(2) == 0;
  const char *on = shift ? "\x0e" : "\x1b(0";
  const char *off = shift ? "\x0f" : "\x1b(B";
  if (shift)
    out += "\x1b)0";
  Csi(out, top, left, 'H');
  out += on;
  out += 'l';
  out.append(static_cast<std::size_t>(width - 2), 'q');
  out += 'k';
  out += off;
  for (int row = top + 1; row < top + height - 1; ++row) {
    Csi(out, row, left, 'H');
    out += on;
    out += "x";
    out += off;
    Words(out, random, width - 2);
    out += on;
    out += "x";
    out += off;
  }
  Csi(out, top + height - 1, left, 'H');
  out += on;
  out += 'm';
  out.append(static_cast<std::size_t>(width - 2), 'q');
  out += 'j';
  out += off;
}

// A line of up to 80 bytes of ASCII words with accented Latin letters (2 bytes), CJK
// ideographs (3 bytes, two cells) and box-drawing characters (3 bytes) among them; as its ASCII
// twin, each of those bytes is a letter instead.
void Utf8Chunk(std::string &out, Random &random, bool twin) {
  static constexpr char32_t kLatin[] = {0xE9, 0xE8, 0xFC, 0xF6, 0xE7, 0xC9, 0xA3, 0xDF};
  static constexpr char32_t kBox[] = {0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x253C, 0x2550};
  const int budget = random.Between(0, 80);
  for (int used = 0; used < budget;) {
    const int pick = random.Below(10);
    char32_t c = 0;
    if (pick < 2)
      c = kLatin[random.Below(8)];
    else if (pick < 4)
      c = 0x4E00 + static_cast<char32_t>(random.Below(0x5000)); // CJK unified ideographs
    else if (pick < 5)
      c = kBox[random.Below(8)];
    const int bytes = c == 0 ? 1 : c < 0x800 ? 2 : 3;
    if (used + bytes > budget)
      break;
    used += bytes;
    if (c == 0) {
      out += random.Below(6) == 0 ? ' ' : static_cast<char>(random.Between('!', '~'));
    } else if (twin) {
      out.append(static_cast<std::size_t>(bytes), static_cast<char>('a' + random.Below(26)));
    } else {
      random.Below(26); // the twin's letter, so that both go on alike
      if (bytes == 2) {
        out += static_cast<char>(0xC0 | (c >> 6));
      } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out += "\r\n";
}

} // namespace

std::string_view CorpusName(Corpus corpus) {
  switch (corpus) {
  case Corpus::Plain: return "plain";
  case Corpus::Sgr: return "sgr";
  case Corpus::Redraw: return "redraw";
  case Corpus::Regions: return "regions";
  case Corpus::LineDraw: return "linedraw";
  case Corpus::Mixed: return "mixed";
  case Corpus::Deccolm: return "deccolm";
  case Corpus::Utf8: return "utf8";
  case Corpus::Ascii: return "ascii";
  }
  return "?";
}

std::string MakeCorpus(Corpus corpus, std::size_t Size) {
  // The twins draw the same numbers.
  Random random(0x9E3779B97F4A7C15ULL +
                static_cast<std::uint64_t>(corpus == Corpus::Ascii ? Corpus::Utf8 : corpus));
  std::string out;
  out.reserve(Size + 4096);
  while (out.size() < Size) {
    switch (corpus) {
    case Corpus::Plain: PlainChunk(out, random); break;
    case Corpus::Sgr: SgrChunk(out, random); break;
    case Corpus::Redraw: RedrawChunk(out, random); break;
    case Corpus::Regions: RegionsChunk(out, random); break;
    case Corpus::LineDraw: LineDrawChunk(out, random); break;
    case Corpus::Mixed:
      // A few kilobytes of each kind in turn, as a session moves between a shell, a listing,
      // menus and an editor.
      for (const auto chunk : {PlainChunk, SgrChunk, RedrawChunk, RegionsChunk, LineDrawChunk}) {
        for (const std::size_t end = out.size() + 4096; out.size() < end;)
          chunk(out, random);
      }
      break;
    case Corpus::Deccolm: out += "\x1b[?3h\x1b[?3l"; break;
    case Corpus::Utf8:
    case Corpus::Ascii: Utf8Chunk(out, random, corpus == Corpus::Ascii); break;
    }
  }
  return out;
}

} // namespace loomway::bench
