#pragma once

#include <QWidget>
#include <cstdint>

namespace loomway {

// The round activity lamp of the top panel. Its colour is kept as the 0x00BBGGRR value the
// session works with, so the session can compare it with the two blink colours.
class TActivityLamp : public QWidget {
  Q_OBJECT
public:
  explicit TActivityLamp(QWidget *parent = nullptr);
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t bbggrr);
  QSize sizeHint() const override { return {17, 17}; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  uint32_t color_ = 0xC0C0C0;
};

QColor ColorFromBgr(uint32_t bbggrr);
uint32_t BgrFromColor(const QColor &color);

} // namespace loomway
