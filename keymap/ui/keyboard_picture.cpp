#include "keymap/ui/keyboard_picture.h"

#include "keymap/keyboard_mapper.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace loomway {

namespace {

const QColor CaseColor(0x80, 0x80, 0x80);
const QColor FaceColor(0xFF, 0xFF, 0xFF);
const QColor EdgeColor(0x00, 0x00, 0x00);

QString KeyLabel(int code) {
  static const std::map<int, QString> labels = {
      {8, "BkSp"},  {9, "Tab"},     {13, "Enter"},  {16, "Shift"},  {17, "Ctrl"},   {18, "Alt"},
      {20, "Caps"}, {27, "Esc"},    {32, ""},       {33, "PgUp"},   {34, "PgDn"},   {35, "End"},
      {36, "Home"}, {37, "\u2190"}, {38, "\u2191"}, {39, "\u2192"}, {40, "\u2193"}, {45, "Ins"},
      {46, "Del"},  {106, "*"},     {107, "+"},     {109, "-"},     {111, "/"},     {186, ";"},
      {187, "="},   {188, ","},     {189, "-"},     {190, "."},     {191, "/"},     {192, "`"},
      {219, "["},   {220, "\\"},    {221, "]"},     {222, "'"},
  };
  if (auto found = labels.find(code); found != labels.end())
    return found->second;
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
    return QString(QChar(code));
  if (code >= 96 && code <= 105)
    return QString(QChar('0' + code - 96));
  if (code >= 112 && code <= 135)
    return QStringLiteral("F%1").arg(code - 111);
  return {};
}

// The cells of one key shape: a cell and the linked cells that touch it, transitively.
std::vector<KeyCell> Shape(KeyCell start) {
  std::vector<KeyCell> shape{start};
  for (std::size_t i = 0; i < shape.size(); ++i)
    for (KeyCell other : LinkedCells(shape[i])) {
      const int distance = std::abs(other.Column - shape[i].Column) + std::abs(other.Row - shape[i].Row);
      if (distance == 1 && std::find(shape.begin(), shape.end(), other) == shape.end())
        shape.push_back(other);
    }
  return shape;
}

// A smaller font for long names, then a narrow face, and the first three letters when even that
// is too wide. Two pixels stay free on either side, so no letter touches the key's outline.
QString FittedLabel(QPainter &painter, const QFont &base, QString label, const QRect &rect) {
  for (const QString &family : {base.family(), QStringLiteral("Liberation Sans Narrow")})
    for (int size : {9, 8, 7}) {
      QFont font = base;
      font.setFamily(family);
      font.setPixelSize(size);
      painter.setFont(font);
      if (painter.fontMetrics().horizontalAdvance(label) + 4 <= rect.width())
        return label;
    }
  label.truncate(3);
  return label;
}

QRect ToQRect(KeyRect rect) {
  return QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
}

} // namespace

QImage DrawKeyboardPicture() {
  TKeyBoardMapperMgr layout({}, kKeyPictureWidth, kKeyPictureHeight);
  layout.ResetLayout();
  const auto face = [&](KeyCell cell) { return ToQRect(layout.CellRect(cell)).adjusted(2, 2, -2, -2); };

  QImage picture(kKeyPictureWidth, kKeyPictureHeight, QImage::Format_RGB32);
  picture.fill(CaseColor);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(9);
  // Plain pixels keep the picture to its 16 colours and the lettering black under a tint.
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);

  std::set<std::pair<int, int>> drawn;
  for (int row = 0; row < kKeyGridRows; ++row)
    for (int column = 0; column < kKeyGridColumns; ++column) {
      const KeyCell start{column, row};
      if (KeyCodeAt(start) == 0 || drawn.count({column, row}))
        continue;
      const std::vector<KeyCell> shape = Shape(start);
      QRegion region;
      for (KeyCell cell : shape) {
        drawn.insert({cell.Column, cell.Row});
        region += face(cell);
        // Bridge the gap to the next cell of the same key so the key reads as one.
        for (KeyCell next : {KeyCell{cell.Column + 1, cell.Row}, KeyCell{cell.Column, cell.Row + 1}})
          if (std::find(shape.begin(), shape.end(), next) != shape.end())
            region += face(cell).united(face(next));
      }
      QPainterPath outline;
      outline.addRegion(region);
      outline = outline.simplified();
      painter.setPen(EdgeColor);
      painter.setBrush(FaceColor);
      painter.drawPath(outline.translated(-0.5, -0.5));

      // The label sits in the shape's lowest row, or across the whole of a key that stands
      // upright (keypad + and Enter).
      int lowest = 0;
      bool upright = true;
      for (KeyCell cell : shape) {
        lowest = std::max(lowest, cell.Row);
        upright = upright && cell.Column == start.Column;
      }
      QRect labelRect;
      for (KeyCell cell : shape)
        if (upright || cell.Row == lowest)
          labelRect = labelRect.united(face(cell));
      painter.setPen(EdgeColor);
      painter.drawText(labelRect, Qt::AlignCenter,
                       FittedLabel(painter, font, KeyLabel(KeyCodeAt(start)), labelRect));
    }
  painter.end();
  return picture;
}

} // namespace loomway
