/*
 * Draws terminal cells into a QImage through one QPainter, which Begin opens and End closes; every
 * drawing call needs an open paint. DrawCells maps bytes through Latin-1 or the code page 437
 * table. Box and block bytes are drawn by DrawBoxGlyph as fills. The other glyphs go out as one
 * QGlyphRun built from a per-font glyph cache, and any glyph the font lacks goes through drawText
 * instead. DrawCodeCells takes code points, maps box-drawing ones back to their code page 437 byte
 * for DrawBoxGlyph, and draws the rest with drawText. CacheFor builds one FontCache per font key,
 * with last_ as a shortcut for repeated fonts.
 */
#include "terminal/ui/qt_canvas.h"

#include <QGlyphRun>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace loomway {

namespace {

// Indexed directly by a byte, so it needs exactly 256 entries. CacheFor and DrawCells read it by
// byte, and DrawCodeCells searches positions 0xB0 to 0xDF to turn a code point back into a byte.
const char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Arms of the box glyphs 0xB3 .. 0xDA: up, down, left, right; 1 single line, 2 double.
struct BoxArms {
  uint8_t up, down, left, right;
};
// One entry per byte from 0xB3 to 0xDA inclusive (40 entries), read by DrawBoxGlyph at index byte
// minus 0xB3.
const BoxArms kBoxArms[0xDA - 0xB3 + 1] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {2, 2, 2, 0},
    {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1},
    {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1},
    {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2},
    {1, 0, 2, 2}, {2, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},
    {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},
};

// Where the line of an arm on perpendicular side `a` stops near the centre, measured from the
// centre towards the arm (positive) or past the centre (negative). A line stops at the arm on
// its own side, runs on to the far line of an arm on the other side, else ends at the centre.
int LineEnd(int sideA, int sideB, int gap) {
  // Example with an up double arm and only a left double arm: the inner line gets LineEnd(2, 0, g)
  // = g and stops at cy - g. The outer line gets LineEnd(0, 2, g) = -g and runs on to cy + g,
  // where the lower line of the left arm lies.
  if (sideA)
    return sideA == 2 ? gap : 0;
  if (sideB)
    return sideB == 2 ? -gap : 0;
  return 0;
}

} // namespace

// A uint8_t can only hold 0 to 255, so the index always falls inside the table.
char16_t Cp437ToUnicode(uint8_t byte) {
  return kCp437[byte];
}

// The low byte is red, the next green, the third blue; the top byte is ignored. For example,
// 0x0000FF gives pure red.
QColor QColorFromBgr(uint32_t bbggrr) {
  return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

struct TQtCanvas::FontCache {
  QFont font;
  QRawFont raw;
  int ascent = 0;
  // Width of 'M', clamped to at least 1. DrawCells compares the cell advance with it to spot a
  // double-width line.
  int natural = 1; // the font's own advance
  // Glyph of each byte in Latin-1 [0] and code page 437 [1]; 0 when the font lacks it.
  std::array<std::array<quint32, 256>, 2> glyphs{};
};

TQtCanvas::TQtCanvas() = default;
TQtCanvas::~TQtCanvas() = default;

void TQtCanvas::Begin(QImage *image) {
  painter_.begin(image);
  // Only clip_ is set here; painter clipping stays off until SetClip. The image pointer must not
  // be null.
  clip_ = QRect(QPoint(0, 0), image->size());
}

void TQtCanvas::End() {
  if (painter_.isActive())
    painter_.end();
}

void TQtCanvas::SetClip(const QRect &rect) {
  // clip_ mirrors the painter's clip so that ClipRect can report it without asking the painter.
  clip_ = rect;
  painter_.setClipRect(rect);
}

void TQtCanvas::ClearClip() {
  painter_.setClipping(false);
  // Without a device (no paint open), clip_ keeps its previous value.
  if (auto *device = painter_.device())
    clip_ = QRect(0, 0, device->width(), device->height());
}

// The returned reference lives until fonts_ is cleared, which happens when a new font would make
// the map hold more than 16 entries.
TQtCanvas::FontCache &TQtCanvas::CacheFor(const QFont &font) {
  // Runs of one paint mostly share a font: skip building its key.
  if (last_ && last_->font == font)
    return *last_;
  // On a miss, operator[] inserts an empty slot, which the code below either fills or drops.
  auto &slot = fonts_[font.key()];
  if (slot) {
    last_ = slot.get();
    return *slot;
  }
  last_ = nullptr;
  // The size includes the slot just inserted, so a new font arriving with 16 cached clears them
  // all. last_ was reset first so it never points into freed caches, and the recursive call then
  // starts from an empty map.
  if (fonts_.size() > 16) { // a font dialog session can leave many behind
    fonts_.clear();
    return CacheFor(font);
  }
  slot = std::make_unique<FontCache>();
  slot->font = font;
  slot->raw = QRawFont::fromFont(slot->font);
  // The ascent is rounded so that baselines fall on whole pixels.
  slot->ascent = static_cast<int>(std::lround(slot->raw.ascent()));
  slot->natural = std::max(1, QFontMetrics(slot->font).horizontalAdvance(QLatin1Char('M')));
  last_ = slot.get();
  // Each set is built as one 256-character string, so index b of the result is the glyph of byte
  // b. Latin-1 bytes below 0x20 become spaces. If fewer indexes come back, the remaining entries
  // stay 0 and those bytes fall back to drawText.
  for (int set = 0; set < 2; ++set) {
    QString text;
    for (int b = 0; b < 256; ++b)
      text.append(QChar(set ? kCp437[b] : static_cast<char16_t>(b < 0x20 ? 0x20 : b)));
    QVector<quint32> indexes = slot->raw.glyphIndexesForString(text);
    for (int b = 0; b < 256 && b < indexes.size(); ++b)
      slot->glyphs[set][b] = indexes[b];
  }
  return *slot;
}

void TQtCanvas::FillRect(const QRect &rect, uint32_t bbggrr) {
  painter_.fillRect(rect, QColorFromBgr(bbggrr));
}

void TQtCanvas::Line(int x1, int y1, int x2, int y2, uint32_t bbggrr) {
  painter_.setPen(QPen(QColorFromBgr(bbggrr), 1));
  painter_.drawLine(x1, y1, x2, y2);
}

// Returns false for a byte outside 0xB0 to 0xDF so the caller draws it as text. Every byte in that
// range is filled here.
bool TQtCanvas::DrawBoxGlyph(const QRect &cell, uint8_t c, const QColor &color) {
  const int w = cell.width(), h = cell.height();
  if (c >= 0xB0 && c <= 0xB2) {
    static const Qt::BrushStyle shades[] = {Qt::Dense5Pattern, Qt::Dense4Pattern, Qt::Dense3Pattern};
    // 0xB0 to 0xB2 use patterns that grow denser with the byte.
    painter_.fillRect(cell, QBrush(color, shades[c - 0xB0]));
    return true;
  }
  switch (c) {
  case 0xDB: painter_.fillRect(cell, color); return true;
  case 0xDC: painter_.fillRect(cell.adjusted(0, h / 2, 0, 0), color); return true;
  // The halves tile the cell: with w = 9, the left half is 4 pixels wide and the right half starts
  // at 4 and is 5 wide. The upper and lower halves split h the same way.
  case 0xDD: painter_.fillRect(cell.adjusted(0, 0, -(w - w / 2), 0), color); return true;
  case 0xDE: painter_.fillRect(cell.adjusted(w / 2, 0, 0, 0), color); return true;
  case 0xDF: painter_.fillRect(cell.adjusted(0, 0, 0, -(h - h / 2)), color); return true;
  default: break;
  }
  if (c < 0xB3 || c > 0xDA)
    return false;
  const BoxArms arms = kBoxArms[c - 0xB3];
  // Example: for a 16 x 8 cell, t = 1 and g = 2; for 28 x 14, t = 2 and g = 3. g stays above t so
  // the two lines of a double never touch.
  const int t = std::max(1, h / 14);    // stroke
  const int g = std::max(t + 1, w / 4); // half the distance between the lines of a double
  const int cx = cell.left() + w / 2, cy = cell.top() + h / 2;
  // bottom and right lie one pixel past the cell, not QRect::bottom() or right(). Both lambdas add
  // t to a line's length so its end covers the stroke it meets.
  const int top = cell.top(), bottom = cell.top() + h, left = cell.left(), right = cell.left() + w;
  auto vertical = [&](int x, int y1, int y2) {
    painter_.fillRect(QRect(x - t / 2, std::min(y1, y2), t, std::abs(y2 - y1) + t), color);
  };
  auto horizontal = [&](int y, int x1, int x2) {
    painter_.fillRect(QRect(std::min(x1, x2), y - t / 2, std::abs(x2 - x1) + t, t), color);
  };
  // A single arm meeting a double cross-line: through to the far line at a corner, to the near
  // line at a tee, to the centre otherwise.
  auto singleReach = [&](int oppositeArm, int crossA, int crossB) {
    // A single up arm meeting left and right doubles (a tee) gets g and stops at cy - g, the near
    // line. With only a right double (a corner), it gets -g and runs to cy + g, the far line.
    if (oppositeArm || (crossA != 2 && crossB != 2))
      return 0;
    return (crossA && crossB) ? g : -g;
  };
  if (arms.up == 1)
    vertical(cx, top, cy - singleReach(arms.down, arms.left, arms.right));
  if (arms.down == 1)
    vertical(cx, bottom, cy + singleReach(arms.up, arms.left, arms.right));
  if (arms.left == 1)
    horizontal(cy, left, cx - singleReach(arms.right, arms.up, arms.down));
  if (arms.right == 1)
    horizontal(cy, right, cx + singleReach(arms.left, arms.up, arms.down));
  // A double arm is two strokes at cx - g and cx + g, each ending where LineEnd places it.
  if (arms.up == 2) {
    vertical(cx - g, top, cy - LineEnd(arms.left, arms.right, g));
    vertical(cx + g, top, cy - LineEnd(arms.right, arms.left, g));
  }
  if (arms.down == 2) {
    vertical(cx - g, bottom, cy + LineEnd(arms.left, arms.right, g));
    vertical(cx + g, bottom, cy + LineEnd(arms.right, arms.left, g));
  }
  if (arms.left == 2) {
    horizontal(cy - g, left, cx - LineEnd(arms.up, arms.down, g));
    horizontal(cy + g, left, cx - LineEnd(arms.down, arms.up, g));
  }
  if (arms.right == 2) {
    horizontal(cy - g, right, cx + LineEnd(arms.up, arms.down, g));
    horizontal(cy + g, right, cx + LineEnd(arms.down, arms.up, g));
  }
  return true;
}

void TQtCanvas::DrawCells(const QRect &rect, const QFont &font, bool graphics, std::string_view bytes,
                          int advance, uint32_t fore, uint32_t back) {
  // The background is filled first, so skipped and blank cells are still painted, including when
  // nothing else is drawn.
  painter_.fillRect(rect, QColorFromBgr(back));
  if (bytes.empty() || advance <= 0)
    return;
  FontCache &cache = CacheFor(font);
  const QColor color = QColorFromBgr(fore);
  const int set = graphics ? 1 : 0;
  const int baseline = rect.top() + cache.ascent;
  // A double-width line keeps its font and stretches it to the doubled cell.
  const bool stretch = advance >= 2 * cache.natural;
  // These members are cleared on every call; nothing carries over between runs.
  QVector<quint32> &glyphs = glyphs_;
  QVector<QPointF> &positions = positions_;
  glyphs.clear();
  positions.clear();
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    const int x = rect.left() + static_cast<int>(i) * advance;
    // Box glyphs are painted at once and never join the glyph run.
    if (graphics && DrawBoxGlyph(QRect(x, rect.top(), advance, rect.height()), byte, color))
      continue;
    const char16_t unit = graphics ? kCp437[byte] : byte;
    // Spaces and no-break spaces are skipped, and in Latin-1 so are the C0 controls, DEL and the
    // C1 range.
    if (unit == 0x20 || unit == 0xA0 || (!graphics && (byte < 0x20 || (byte >= 0x7F && byte < 0xA0))))
      continue;
    const quint32 glyph = cache.glyphs[set][byte];
    // drawText paints at once, outside the run; Qt's font fallback picks the face.
    if (glyph == 0) {
      // Not in this font: let Qt find a font that has it.
      painter_.save();
      painter_.setFont(cache.font);
      painter_.setPen(color);
      painter_.drawText(QPointF(x, baseline), QString(QChar(unit)));
      painter_.restore();
      continue;
    }
    glyphs.append(glyph);
    // Positions are relative to rect.left(). When stretching they are halved because the painter
    // scales x by 2. Example: advance 16, cell 3 is 48 pixels in, stored as 24, drawn at 48.
    positions.append(QPointF(stretch ? (x - rect.left()) / 2.0 : x - rect.left(), 0));
  }
  if (glyphs.isEmpty())
    return;
  QGlyphRun run;
  run.setRawFont(cache.raw);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  painter_.setPen(color);
  if (stretch) {
    painter_.save();
    // Translating before scaling keeps the left edge and baseline in place while only horizontal
    // distances double.
    painter_.translate(rect.left(), baseline);
    painter_.scale(2.0, 1.0);
    painter_.drawGlyphRun(QPointF(0, 0), run);
    painter_.restore();
  } else {
    painter_.drawGlyphRun(QPointF(rect.left(), baseline), run);
  }
}

// Each character is drawn with its own drawText call at its cell, with no glyph run and no
// stretching.
void TQtCanvas::DrawCodeCells(const QRect &rect, const QFont &font, const char32_t *codes, size_t count,
                              int advance, uint32_t fore, uint32_t back) {
  painter_.fillRect(rect, QColorFromBgr(back));
  if (count == 0 || advance <= 0)
    return;
  const FontCache &cache = CacheFor(font);
  const QColor color = QColorFromBgr(fore);
  const int baseline = rect.top() + cache.ascent;
  painter_.save();
  painter_.setFont(cache.font);
  painter_.setPen(color);
  for (size_t i = 0; i < count; ++i) {
    const char32_t code = codes[i];
    // Skipping the second cell of a wide character leaves the glyph from the previous cell in
    // place.
    if (code > 0x10FFFF || code == 0x20 || code == 0xA0) // a wide character's second cell, or a blank
      continue;
    const int x = rect.left() + static_cast<int>(i) * advance;
    // The box-drawing characters of code page 437 join across cells as they do there.
    if (code >= 0x2500 && code <= 0x25A0) {
      // The byte passed on is the match's offset into kCp437. A code point in the range that is
      // not found there is drawn as text.
      const auto *box = std::find(kCp437 + 0xB0, kCp437 + 0xE0, static_cast<char16_t>(code));
      if (box != kCp437 + 0xE0 && DrawBoxGlyph(QRect(x, rect.top(), advance, rect.height()),
                                               static_cast<uint8_t>(box - kCp437), color))
        continue;
    }
    // Qt finds a font that has the character when the terminal's has not.
    painter_.drawText(QPointF(x, baseline), QString::fromUcs4(&code, 1));
  }
  // Matches the save above, so the font and pen set for the loop do not stay on the painter.
  painter_.restore();
}

} // namespace loomway
