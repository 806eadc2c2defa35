/*
 * Converts between the session's 0x00BBGGRR colour values and QColor, and draws the lamp as an
 * outlined, filled circle in a fixed 17-pixel square.
 */
#include "app/ui/activity_lamp.h"

#include <QPainter>

namespace loomway {

QColor ColorFromBgr(uint32_t bbggrr) {
  // Red is the low byte, so 0x0000FF gives QColor(255, 0, 0).
  return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

uint32_t BgrFromColor(const QColor &color) {
  return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
         (static_cast<uint32_t>(color.blue()) << 16);
}

TActivityLamp::TActivityLamp(QWidget *parent) : QWidget(parent) {
  setFixedSize(17, 17);
  setObjectName("Shape1");
}

void TActivityLamp::SetColor(uint32_t bbggrr) {
  // Setting the same colour again schedules no repaint.
  if (bbggrr == color_)
    return;
  color_ = bbggrr;
  update();
}

void TActivityLamp::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(ColorFromBgr(color_));
  // The half-pixel inset keeps the 1-pixel outline inside the widget's edges.
  painter.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
}

} // namespace loomway
