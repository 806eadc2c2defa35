/*
 * Implements the Qt terminal control, a scroll area that passes painting, scrolling, keys, mouse
 * and timer ticks to the shown TTerminalView and acts as that view's host. Painting has two
 * stages. The view draws through CanvasAdapter onto canvas_, which paints into the offscreen
 * image_, and paintEvent copies the exposed part of image_ to the viewport and XORs the caret on
 * top. Areas the view invalidates collect in invalid_, and FlushInvalid paints them into image_
 * before the image is shown or read. The scroll bars mirror the view's bar state, and
 * updatingBars_ stops the bars' own valueChanged signals from moving the view while they are being
 * set.
 */
#include "terminal/ui/ip_terminal.h"

#include "ui_support/window_support.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "terminal/terminal_buffer.h"
#include "terminal/terminal_emulator.h"
#include "terminal/ui/virtual_keys.h"

namespace loomway {

namespace {
// The font name the character-set map gives the code page 437 glyphs.
const std::string kGraphicsFontName = "Terminal";

// Turns edges into a size: CanvasRect {2,3,10,7} becomes QRect(2,3,8,4). Width and height are used
// because Qt's right() and bottom() count one less.
QRect ToQRect(const CanvasRect &r) {
  return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

// The inverse, so QRect(2,3,8,4) gives back {2,3,10,7}.
CanvasRect ToCanvasRect(const QRect &r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// What a scroll bar's action asks of the view.
TScrollAction ScrollActionOf(int action) {
  switch (action) {
  case QAbstractSlider::SliderSingleStepSub: return TScrollAction::LineUp;
  case QAbstractSlider::SliderSingleStepAdd: return TScrollAction::LineDown;
  case QAbstractSlider::SliderPageStepSub: return TScrollAction::PageUp;
  case QAbstractSlider::SliderPageStepAdd: return TScrollAction::PageDown;
  default: return TScrollAction::Other; // thumb moves arrive through valueChanged
  }
}

} // namespace

// Forwards the emulators' drawing to the Qt canvas.
class TIpCustomTerminal::CanvasAdapter : public TTerminalCanvas {
public:
  explicit CanvasAdapter(TIpCustomTerminal &owner) : owner_(owner) {}

  CanvasRect ClipRect() const override { return ToCanvasRect(owner_.canvas_.ClipRect()); }
  void SetClipRect(const CanvasRect &r) override { owner_.canvas_.SetClip(ToQRect(r)); }
  void FillRect(const CanvasRect &r, TColor color) override {
    if (!r.Empty())
      owner_.canvas_.FillRect(ToQRect(r), color);
  }
  void DrawText(const CanvasRect &r, const TerminalFont &font, TColor text, TColor background,
                const std::uint8_t *bytes, std::size_t count, int advance) override {
    if (r.Empty())
      return;
    // Whether the run's font carries the graphics name is passed as a flag, so the Qt canvas can
    // pick its code page 437 path.
    owner_.canvas_.DrawCells(ToQRect(r), QtFontOf(font), font.Name == kGraphicsFontName,
                             std::string_view(reinterpret_cast<const char *>(bytes), count), advance, text,
                             background);
  }
  void DrawCodes(const CanvasRect &r, const TerminalFont &font, TColor text, TColor background,
                 const char32_t *codes, std::size_t count, int advance) override {
    if (!r.Empty())
      owner_.canvas_.DrawCodeCells(ToQRect(r), QtFontOf(font), codes, count, advance, text, background);
  }
  // A one-pixel-high line drawn as a filled rectangle from x1 up to but not including x2. Nothing
  // is drawn when x2 <= x1.
  void DrawLine(int x1, int x2, int y, TColor color) override {
    if (x2 > x1)
      owner_.canvas_.FillRect(QRect(x1, y, x2 - x1, 1), color);
  }
  // The control's own font changed: "Terminal" now stands for another face.
  void Forget() {
    // Resetting the cache makes the next run rebuild its Qt font from the control's new face
    // instead of reusing the old QFont.
    lastFont_ = TerminalFont{};
    lastFont_.Name.clear();
  }

private:
  const QFont &QtFontOf(const TerminalFont &font) {
    // The Qt font is built only when a run's terminal font differs from the previous run's, so
    // consecutive runs in one font share one QFont.
    if (!(font == lastFont_)) {
      lastFont_ = font;
      lastQFont_ = owner_.QtFont(font);
    }
    return lastQFont_;
  }

  TIpCustomTerminal &owner_;
  // The Qt font of the last run, kept while runs use the same terminal font.
  TerminalFont lastFont_;
  QFont lastQFont_;
};

TIpCustomTerminal::TIpCustomTerminal(QWidget *parent)
    : QAbstractScrollArea(parent), canvasAdapter_(std::make_unique<CanvasAdapter>(*this)) {
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::PreventContextMenu);
  setFrameShape(QFrame::Box);
  // paintEvent covers its whole exposed area from image_, so Qt need not erase the viewport first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  // With input methods off, typed text arrives as plain key events for keyPressEvent.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // The bars show exactly when the view asks for them.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The default font carries the graphics name. QtFont maps that to the system fixed font while
  // font_ itself bears the name.
  font_.Name = kGraphicsFontName;
  font_.Size = 9;
  font_.Color = 0xC0C0C0;
  qfont_ = QtFont(font_);
  resize(300, 200);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { BarAction(action, true); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { BarAction(action, false); });
  // Bar values are 0-based and view origins 1-based, so value 0 sets origin row 1. Changes made by
  // UpdateScrollBars are ignored.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!updatingBars_)
      view_->SetOriginRow(value + 1);
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!updatingBars_)
      view_->SetOriginCol(value + 1);
  });
  timer_.setInterval(TTerminalView::kTickMs);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  // The view needs a cell size before its first tick or paint.
  ComputeCellSize();
  timer_.start();
}

TIpCustomTerminal::~TIpCustomTerminal() {
  timer_.stop();
  // The views may outlive the control: they draw nowhere from now on.
  view_->SetHost(nullptr);
  // The control's own view is detached as well, since its unique_ptr member is destroyed after
  // this body.
  own_->SetHost(nullptr);
}

void TIpCustomTerminal::ShowView(TTerminalView *view) {
  // Passing nullptr returns to the control's own view.
  if (view == nullptr)
    view = own_.get();
  if (view == view_)
    return;
  // The old view is detached first so that it stops drawing into this control.
  view_->SetHost(nullptr);
  view_ = view;
  view_->SetHost(this);
  invalid_ = QRect();
  image_ = QImage(); // painted afresh from the new view
  // The new view takes its cell size, bars and caret from this control.
  ComputeCellSize();
  BarsChanged();
  UpdateCaret();
}

void TIpCustomTerminal::ViewGone(TTerminalView &view) {
  // Only a given view that goes away sends the control back to its own view; the own view leaving
  // changes nothing here.
  if (&view == view_ && view_ != own_.get())
    ShowView(nullptr);
}

TTerminalCanvas &TIpCustomTerminal::Canvas() {
  return *canvasAdapter_;
}

void TIpCustomTerminal::Beep() {
  QApplication::beep();
}

void TIpCustomTerminal::InvalidateRect(const CanvasRect &r) {
  if (r.Empty())
    return;
  const QRect rect = ToQRect(r);
  // Areas accumulate as one bounding rectangle. They are painted into image_ at the next
  // paintEvent or CanvasImage, not here.
  invalid_ = invalid_.united(rect);
  viewport()->update(rect);
}

void TIpCustomTerminal::EmulatorChanged() {
  ComputeCellSize();
  timer_.start(); // the new emulator's first tick comes a whole period later
}

QFont TIpCustomTerminal::QtFont(const TerminalFont &font) const {
  QFont result;
  // "Terminal" stands for the control's face. When font_ itself is named "Terminal", that face is
  // the system fixed font.
  if (font.Name == kGraphicsFontName) {
    // The code page 437 glyphs come from the terminal's own face at the size asked for.
    result = font_.Name == kGraphicsFontName ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                             : QFont(QString::fromStdString(font_.Name));
  } else {
    result = QFont(QString::fromStdString(font.Name));
  }
  result.setStyleHint(QFont::TypeWriter);
  // The point size is at least 1, so a zero or negative size still gives a usable font.
  result.setPointSize(std::max(1, font.Size));
  result.setBold(font.Style & fsBold);
  result.setItalic(font.Style & fsItalic);
  result.setUnderline(font.Style & fsUnderline);
  result.setStrikeOut(font.Style & fsStrikeOut);
  result.setKerning(false);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Received data and the timer

void TIpCustomTerminal::WriteString(std::string_view bytes) {
  // When Write returns true, HandleData is queued on this object's event loop and runs later, not
  // inside the caller.
  if (view_->Write(bytes))
    QMetaObject::invokeMethod(
        this, [this] { view_->HandleData(); }, Qt::QueuedConnection);
}

void TIpCustomTerminal::TimerTick() {
  // While a selection is being dragged with the left button held, each tick passes the cursor
  // position to AutoScroll, even when it lies outside the viewport.
  if (view_->Selecting() && QApplication::mouseButtons().testFlag(Qt::LeftButton)) {
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    view_->AutoScroll(pos.x(), pos.y());
  }
  view_->Tick(hasFocus());
}

// ---------------------------------------------------------------------------------------------
// Painting

int TIpCustomTerminal::ClientWidth() const {
  return viewport()->width();
}

int TIpCustomTerminal::ClientHeight() const {
  return viewport()->height();
}

void TIpCustomTerminal::EnsureImage() {
  const QSize size = viewport()->size();
  if (image_.size() == size)
    return;
  // The image is at least 1x1, filled with the view's colour, and painted whole once cells have a
  // width.
  image_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image_.fill(QColorFromBgr(view_->Color()));
  if (view_->CharWidth() > 0)
    PaintWindow(image_.rect());
}

void TIpCustomTerminal::PaintEmulator(const std::function<void()> &paint) {
  // image_ is brought up to date first so the emulator draws over current pixels, clipped to the
  // view's text area.
  EnsureImage();
  FlushInvalid();
  canvas_.Begin(&image_);
  canvas_.SetClip(ToQRect(view_->TextRect()));
  try {
    paint();
  } catch (...) {
    canvas_.End();
    UpdateCaret();
    viewport()->update();
    throw;
  }
  canvas_.End();
  viewport()->update();
  UpdateCaret();
}

void TIpCustomTerminal::PaintWindow(const QRect &rect) {
  // A stale image is rebuilt and repainted whole by EnsureImage, so rect alone is not painted.
  if (image_.size() != viewport()->size()) {
    EnsureImage(); // paints the whole window itself
    return;
  }
  canvas_.Begin(&image_);
  view_->PaintWindow(ToCanvasRect(rect));
  canvas_.End();
  viewport()->update(rect);
}

void TIpCustomTerminal::FlushInvalid() {
  if (invalid_.isEmpty())
    return;
  const QRect rect = invalid_;
  // invalid_ is cleared before painting, so anything invalidated during the paint waits for the
  // next flush.
  invalid_ = QRect();
  PaintWindow(rect);
}

const QImage &TIpCustomTerminal::CanvasImage() {
  EnsureImage();
  FlushInvalid();
  return image_;
}

void TIpCustomTerminal::RepaintAll() {
  if (view_->CharWidth() <= 0)
    return;
  // The whole viewport is only marked here. The paint happens at the next paintEvent or
  // CanvasImage, and nothing happens until cells have a width.
  invalid_ = QRect(QPoint(0, 0), viewport()->size());
  viewport()->update();
  UpdateCaret();
}

void TIpCustomTerminal::paintEvent(QPaintEvent *event) {
  EnsureImage();
  FlushInvalid();
  QPainter painter(viewport());
  painter.drawImage(event->rect(), image_, event->rect());
  // The caret is XORed onto the viewport only, so image_ never holds it, and drawing over the same
  // spot again restores the pixels.
  if (!caretRect_.isNull() && view_->CaretOn()) {
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(caretRect_, Qt::white);
  }
}

QRect TIpCustomTerminal::CaretRect() const {
  // A null rectangle means no caret, which is the case without focus or while disabled.
  if (!hasFocus() || !isEnabled())
    return {};
  const CanvasRect r = view_->CaretRect();
  return r.Empty() ? QRect() : ToQRect(r);
}

void TIpCustomTerminal::UpdateCaret() {
  const QRect next = CaretRect();
  // An unchanged caret is still repainted, since its blink state may have flipped. Otherwise both
  // the old and the new positions are repainted.
  if (next == caretRect_ && !next.isNull()) {
    viewport()->update(next);
    return;
  }
  if (!caretRect_.isNull())
    viewport()->update(caretRect_);
  caretRect_ = next;
  if (!caretRect_.isNull())
    viewport()->update(caretRect_);
}

void TIpCustomTerminal::focusInEvent(QFocusEvent *event) {
  QAbstractScrollArea::focusInEvent(event);
  view_->RestartCaretBlink();
  UpdateCaret();
}

void TIpCustomTerminal::focusOutEvent(QFocusEvent *event) {
  QAbstractScrollArea::focusOutEvent(event);
  UpdateCaret();
}

void TIpCustomTerminal::changeEvent(QEvent *event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::EnabledChange)
    UpdateCaret();
}

// ---------------------------------------------------------------------------------------------
// Cell size and scroll bars

void TIpCustomTerminal::ComputeCellSize() {
  // Every font the emulator draws with is the control's font here (the graphics sets are drawn
  // from the same face through the code page 437 table), so its cell fits them all.
  const QFontMetrics metrics(qfont_);
  // The leading is added to the cell height only when it is positive.
  int height = metrics.height() + std::max(0, metrics.leading());
  int width = metrics.horizontalAdvance(QLatin1Char('W'));
  // For a proportional font the width lies halfway between the average and widest glyph: average 7
  // and max 13 give 10.
  if (!QFontInfo(qfont_).fixedPitch()) {
    const int average = metrics.averageCharWidth();
    width = average + (metrics.maxWidth() - average) / 2;
  }
  view_->SetCellSize(width, height);
}

void TIpCustomTerminal::SetFont(const TerminalFont &font) {
  font_ = font;
  qfont_ = QtFont(font_);
  // The emulator hears of the font before the cell size is recomputed from the new Qt font.
  canvasAdapter_->Forget();
  view_->CurrentEmulator().FontChanged();
  ComputeCellSize();
}

void TIpCustomTerminal::BarsChanged() {
  const auto policy = [](bool shown) { return shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; };
  // Showing or hiding a bar resizes the viewport, which comes back through resizeEvent.
  if (horizontalScrollBarPolicy() != policy(view_->HorzBarShown()))
    setHorizontalScrollBarPolicy(policy(view_->HorzBarShown()));
  if (verticalScrollBarPolicy() != policy(view_->HasVertBar()))
    setVerticalScrollBarPolicy(policy(view_->HasVertBar()));
  UpdateScrollBars();
}

void TIpCustomTerminal::UpdateScrollBars() {
  // Set while the bars are written so the valueChanged handlers leave the view's origin alone.
  updatingBars_ = true;
  const auto apply = [](QScrollBar *bar, const TScrollBarState &state) {
    bar->setRange(state.Minimum, state.Maximum);
    bar->setPageStep(state.PageStep);
    // One step of a bar is one row or one column.
    bar->setSingleStep(1);
    bar->setValue(state.Value);
  };
  if (view_->HorzBarShown())
    apply(horizontalScrollBar(), view_->HorzBar());
  if (view_->HasVertBar())
    apply(verticalScrollBar(), view_->VertBar());
  updatingBars_ = false;
}

void TIpCustomTerminal::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  view_->Resized();
}

void TIpCustomTerminal::BarAction(int action, bool vertical) {
  if (vertical)
    view_->ScrollRows(ScrollActionOf(action));
  else
    view_->ScrollColumns(ScrollActionOf(action));
  // The bar moves itself after this signal; keep it where the view is.
  QMetaObject::invokeMethod(
      this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TIpCustomTerminal::focusNextPrevChild(bool next) {
  // With WantAllKeys set, Tab and Backtab never move the focus and reach keyPressEvent instead.
  return WantAllKeys ? false : QAbstractScrollArea::focusNextPrevChild(next);
}

void TIpCustomTerminal::keyPressEvent(QKeyEvent *event) {
  const int qtKey = event->key();
  const auto mods = event->modifiers();
  view_->RestartCaretBlink();
  // Escape during a drag cancels the selection and is not sent on.
  if (view_->Selecting() && qtKey == Qt::Key_Escape) {
    view_->CancelSelection();
    return;
  }
  const bool ctrlOnly = mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::ShiftModifier) &&
                        !mods.testFlag(Qt::AltModifier);
  // Ctrl+C or Ctrl+Insert copies only while a selection exists; with none, the key goes on as a
  // keystroke.
  if (view_->HaveSelection() && ctrlOnly && (qtKey == Qt::Key_C || qtKey == Qt::Key_Insert)) {
    CopyToClipboard();
    return;
  }
  const VirtualKey vk = VirtualKeyFromEvent(*event);
  TKeyStroke stroke;
  stroke.Key = vk.code;
  stroke.Shift = ShiftStateFromQt(mods);
  // A modifier pressed alone, or a key with no virtual code, gets no emulator code.
  if (!IsModifierKey(qtKey) && vk.code != 0)
    stroke.Code = EmulatorKeyCode(vk, event->isAutoRepeat());
  stroke.Typed = TypedCharFromEvent(*event);
  if (OnKey)
    OnKey(stroke);
  else
    view_->Key(stroke);
}

// ---------------------------------------------------------------------------------------------
// Mouse and clipboard

void TIpCustomTerminal::mousePressEvent(QMouseEvent *event) {
  // Only the left button acts, and only once cells have a width.
  if (event->button() != Qt::LeftButton || view_->CharWidth() <= 0)
    return;
  if (!hasFocus())
    setFocus(Qt::MouseFocusReason);
  const QPoint pos = event->position().toPoint();
  view_->MouseDown(pos.x(), pos.y());
}

void TIpCustomTerminal::mouseMoveEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  view_->MouseMove(pos.x(), pos.y());
}

void TIpCustomTerminal::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    const bool selecting = view_->Selecting();
    view_->MouseUp();
    // OnSelected fires only when this release ended a drag that left a selection behind.
    if (selecting && view_->HaveSelection() && OnSelected)
      OnSelected();
  }
  if (OnMouseUp)
    OnMouseUp(event->button(), ShiftStateFromQt(event->modifiers()), event->position().toPoint());
  if (OnClick && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    OnClick();
}

void TIpCustomTerminal::CopyToClipboard(QClipboard::Mode mode) {
  const std::string text = view_->SelectionText(); // UTF-8
  QClipboard *clipboard = QApplication::clipboard();
  // A request for the primary selection does nothing where the platform has none.
  if (mode == QClipboard::Selection && !clipboard->supportsSelection())
    return;
  clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), mode);
}

// ---------------------------------------------------------------------------------------------

TIpTerminalEx::TIpTerminalEx(QWidget *parent) : TIpCustomTerminal(parent) {}

void TIpTerminalEx::mouseReleaseEvent(QMouseEvent *event) {
  TIpCustomTerminal::mouseReleaseEvent(event);
  // The smart click is checked after the base handling, and fires only when the view finds text
  // under the click.
  if (!SmartMouseClicks)
    return;
  const std::optional<std::string> text = View().SmartClickText();
  if (text && OnSmartMouseClick)
    OnSmartMouseClick(this, event->button(), ShiftStateFromQt(event->modifiers()), *text);
}

} // namespace loomway
