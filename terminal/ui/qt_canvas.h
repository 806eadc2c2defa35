#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QVector>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace loomway {

// Code page 437 as Unicode: what the "Terminal" font shows for each byte.
char16_t Cp437ToUnicode(uint8_t byte);

// Draws terminal cells on a QImage with QPainter. Text goes out run by run at a fixed advance
// per cell; the box-drawing and block glyphs are drawn as lines and fills so that they join
// across cells at any font size.
class TQtCanvas {
public:
  TQtCanvas();
  ~TQtCanvas();

  // The image painted on; Begin/End bracket a paint.
  void Begin(QImage *image);
  void End();
  bool Active() const { return painter_.isActive(); }
  QPainter &Painter() { return painter_; }

  void SetClip(const QRect &rect);
  void ClearClip();
  QRect ClipRect() const { return clip_; }

  void FillRect(const QRect &rect, uint32_t bbggrr);
  void Line(int x1, int y1, int x2, int y2, uint32_t bbggrr);
  // Draws bytes into rect, one cell of `advance` pixels each, opaque on `back`. When `graphics`,
  // bytes are code page 437 glyphs; else Latin-1. A cell at least twice the font's width (a
  // double-width line) stretches the glyphs to fill it.
  void DrawCells(const QRect &rect, const QFont &font, bool graphics, std::string_view bytes, int advance,
                 uint32_t fore, uint32_t back);

  // The same for characters given as code points, one a cell; a value above U+10FFFF is the
  // second cell of the wide character before it.
  void DrawCodeCells(const QRect &rect, const QFont &font, const char32_t *codes, size_t count, int advance,
                     uint32_t fore, uint32_t back);

private:
  struct FontCache;
  FontCache &CacheFor(const QFont &font);
  bool DrawBoxGlyph(const QRect &cell, uint8_t cp437, const QColor &color);

  QPainter painter_;
  QRect clip_;
  std::unordered_map<QString, std::unique_ptr<FontCache>> fonts_;
  FontCache *last_ = nullptr;
  // Reused by every run so that painting does not allocate.
  QVector<quint32> glyphs_;
  QVector<QPointF> positions_;
};

QColor QColorFromBgr(uint32_t bbggrr);

} // namespace loomway
