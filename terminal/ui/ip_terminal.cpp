#include "terminal/ui/ip_terminal.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "terminal/queues.h"
#include "terminal/terminal_buffer.h"
#include "terminal/terminal_emulator.h"
#include "terminal/tty_emulator.h"
#include "terminal/ui/scroll_geometry.h"
#include "terminal/ui/virtual_keys.h"

namespace loomway {

namespace {
constexpr int kTimerMs = 100;
constexpr int kCaretBlinkMs = 500;
constexpr uint8_t kSelectedBit = 0x40;
// The font name the character-set map gives the code page 437 glyphs.
const std::string kGraphicsFontName = "Terminal";

} // namespace

// Forwards the emulators' drawing to the Qt canvas.
class TIpCustomTerminal::CanvasAdapter : public TerminalCanvas {
public:
  explicit CanvasAdapter(TIpCustomTerminal &owner) : owner_(owner) {}

  CanvasRect ClipRect() const override {
    const QRect r = owner_.canvas_.ClipRect();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  void SetClipRect(const CanvasRect &r) override { owner_.canvas_.SetClip(ToQRect(r)); }
  void FillRect(const CanvasRect &r, TColor color) override {
    if (!r.Empty())
      owner_.canvas_.FillRect(ToQRect(r), color);
  }
  void DrawText(const CanvasRect &r, const TerminalFont &font, TColor text, TColor background,
                const std::uint8_t *bytes, std::size_t count, int advance) override {
    if (r.Empty())
      return;
    if (!(font == lastFont_)) {
      lastFont_ = font;
      lastQFont_ = owner_.QtFont(font);
    }
    owner_.canvas_.DrawCells(ToQRect(r), lastQFont_, font.Name == kGraphicsFontName,
                             std::string_view(reinterpret_cast<const char *>(bytes), count), advance, text,
                             background);
  }
  void DrawLine(int x1, int x2, int y, TColor color) override {
    if (x2 > x1)
      owner_.canvas_.FillRect(QRect(x1, y, x2 - x1, 1), color);
  }

private:
  static QRect ToQRect(const CanvasRect &r) {
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  }
  TIpCustomTerminal &owner_;

public:
  // The control's own font changed: "Terminal" now stands for another face.
  void Forget() {
    lastFont_ = TerminalFont{};
    lastFont_.Name.clear();
  }

private:
  // The Qt font of the last run, kept while runs use the same terminal font.
  TerminalFont lastFont_;
  QFont lastQFont_;
};

TIpCustomTerminal::TIpCustomTerminal(QWidget *parent)
    : QAbstractScrollArea(parent), internal_(std::make_unique<TIpTTYEmulator>()), current_(internal_.get()),
      queue_(std::make_unique<TaaByteQueue>()), canvasAdapter_(std::make_unique<CanvasAdapter>(*this)) {
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::PreventContextMenu);
  setFrameShape(QFrame::Box);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  font_.Name = kGraphicsFontName;
  font_.Size = 9;
  font_.Color = 0xC0C0C0;
  qfont_ = QtFont(font_);
  // The fallback teletype paints here without being linked, so no emulator reads as attached.
  internal_->UseAsFallbackFor(this);
  resize(300, 200);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { VerticalAction(action); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { HorizontalAction(action); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!updatingBars_)
      SetOriginRow(value + 1);
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!updatingBars_)
      SetOriginCol(value + 1);
  });
  timer_.setInterval(kTimerMs);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  ComputeCellSize();
  timer_.start();
}

TIpCustomTerminal::~TIpCustomTerminal() {
  timer_.stop();
  linking_ = true;
  if (current_ != internal_.get())
    current_->SetTerminal(nullptr);
  internal_.reset();
  if (capture_)
    std::fclose(capture_);
}

TIpTerminalEmulator *TIpCustomTerminal::Emulator() const {
  return current_ == internal_.get() ? nullptr : current_;
}

TIpTerminalBuffer *TIpCustomTerminal::Buffer() const {
  return &current_->Buffer();
}

TerminalCanvas &TIpCustomTerminal::Canvas() {
  return *canvasAdapter_;
}

void TIpCustomTerminal::Beep() {
  QApplication::beep();
}

void TIpCustomTerminal::InvalidateRect(const CanvasRect &r) {
  if (r.Empty())
    return;
  const QRect rect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  invalid_ = invalid_.united(rect);
  viewport()->update(rect);
}

void TIpCustomTerminal::CursorMoved(TIpTerminalBuffer &sender, int row, int col) {
  if (OnCursorMoved)
    OnCursorMoved(sender, row, col);
}

QFont TIpCustomTerminal::QtFont(const TerminalFont &font) const {
  QFont result;
  if (font.Name == kGraphicsFontName) {
    // The code page 437 glyphs come from the terminal's own face at the size asked for.
    result = font_.Name == kGraphicsFontName ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                             : QFont(QString::fromStdString(font_.Name));
  } else {
    result = QFont(QString::fromStdString(font.Name));
  }
  result.setStyleHint(QFont::TypeWriter);
  result.setPointSize(std::max(1, font.Size));
  result.setBold(font.Style & fsBold);
  result.setItalic(font.Style & fsItalic);
  result.setUnderline(font.Style & fsUnderline);
  result.setStrikeOut(font.Style & fsStrikeOut);
  result.setKerning(false);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Received data

void TIpCustomTerminal::WriteString(std::string_view bytes) {
  if (bytes.empty())
    return;
  {
    std::lock_guard lock(queueMutex_);
    queue_->Put(bytes.data(), bytes.size());
  }
  // One hand-over covers every write made before it runs.
  if (!dataPosted_.exchange(true))
    QMetaObject::invokeMethod(
        this, [this] { HandleData(); }, Qt::QueuedConnection);
}

void TIpCustomTerminal::HandleData() {
  dataPosted_ = false;
  size_t count;
  {
    std::lock_guard lock(queueMutex_);
    count = queue_->Count();
    if (count == 0)
      return;
    const auto *data = reinterpret_cast<const char *>(queue_->Peek(count));
    block_.assign(data, count);
  }
  const auto *bytes = reinterpret_cast<const uint8_t *>(block_.data());
  WriteCapture(bytes, count);
  CurrentEmulator().ProcessBlock(bytes, count);
  if (!UseLazyDisplay && CurrentEmulator().NeedsUpdate())
    EmulatorPaint([this] { CurrentEmulator().LazyPaint(); });
  lazyBytes_ += static_cast<int>(std::min<size_t>(count, 1 << 30));
  std::lock_guard lock(queueMutex_);
  // Bytes written while this block was processed stay for the next hand-over.
  if (queue_->Count() == count)
    queue_->Clear();
  else
    queue_->Remove(count);
}

void TIpCustomTerminal::TimerTick() {
  if (selecting_ && QApplication::mouseButtons().testFlag(Qt::LeftButton)) {
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    const QRect area = viewport()->rect();
    if (hBarShown_ && pos.x() < area.left())
      HorizontalAction(QAbstractSlider::SliderSingleStepSub);
    else if (hBarShown_ && pos.x() > area.right())
      HorizontalAction(QAbstractSlider::SliderSingleStepAdd);
    if (pos.y() < area.top())
      VerticalAction(QAbstractSlider::SliderSingleStepSub);
    else if (pos.y() > area.bottom())
      VerticalAction(QAbstractSlider::SliderSingleStepAdd);
    ExtendSelection(pos);
  }
  if (blinkTime_ > 0) {
    blinkElapsed_ += kTimerMs;
    if (blinkElapsed_ > blinkTime_) {
      blinkPhase_ = !blinkPhase_;
      if (CurrentEmulator().HasBlinkingText()) {
        const bool phase = blinkPhase_;
        EmulatorPaint([this, phase] { CurrentEmulator().BlinkPaint(phase); });
      }
      blinkElapsed_ = 0;
    }
  }
  if (UseLazyDisplay) {
    lazyTime_ += kTimerMs;
    if (CurrentEmulator().NeedsUpdate() && (lazyTime_ > lazyTimeDelay_ || lazyBytes_ > lazyByteDelay_)) {
      EmulatorPaint([this] { CurrentEmulator().LazyPaint(); });
      lazyTime_ = 0;
      lazyBytes_ = 0;
    }
  }
  caretElapsed_ += kTimerMs;
  if (caretElapsed_ >= kCaretBlinkMs && hasFocus()) {
    caretElapsed_ = 0;
    caretOn_ = !caretOn_;
    UpdateCaret();
  }
}

// ---------------------------------------------------------------------------------------------
// Painting

void TIpCustomTerminal::EnsureImage() {
  const QSize size = viewport()->size();
  if (image_.size() == size)
    return;
  image_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image_.fill(QColorFromBgr(color_));
  if (charWidth_ > 0)
    PaintWindow(image_.rect());
}

QRect TIpCustomTerminal::TextRect() const {
  const QSize size = viewport()->size();
  return QRect(0, 0, std::min(clientCols_ * charWidth_, size.width()),
               std::min(clientRows_ * charHeight_, size.height()));
}

void TIpCustomTerminal::EmulatorPaint(const std::function<void()> &paint) {
  EnsureImage();
  FlushInvalid();
  canvas_.Begin(&image_);
  canvas_.SetClip(TextRect());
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
  if (image_.size() != viewport()->size()) {
    EnsureImage(); // paints the whole window itself
    return;
  }
  canvas_.Begin(&image_);
  const QRect text = TextRect();
  const QSize size = viewport()->size();
  const QRect rightFiller(QPoint(text.right() + 1, 0), QPoint(size.width() - 1, text.bottom()));
  const QRect bottomFiller(QPoint(0, text.bottom() + 1), QPoint(size.width() - 1, size.height() - 1));
  for (const QRect &filler : {rightFiller, bottomFiller}) {
    const QRect part = filler.intersected(rect);
    if (!part.isEmpty())
      canvas_.FillRect(part, color_);
  }
  const QRect inside = text.intersected(rect);
  if (!inside.isEmpty()) {
    canvas_.SetClip(inside);
    try {
      CurrentEmulator().Paint();
    } catch (...) {
      // A failed paint leaves old pixels; the next paint tries again.
    }
  }
  canvas_.End();
  viewport()->update(rect);
}

void TIpCustomTerminal::FlushInvalid() {
  if (invalid_.isEmpty())
    return;
  const QRect rect = invalid_;
  invalid_ = QRect();
  PaintWindow(rect);
}

const QImage &TIpCustomTerminal::CanvasImage() {
  EnsureImage();
  FlushInvalid();
  return image_;
}

void TIpCustomTerminal::RepaintAll() {
  if (charWidth_ <= 0)
    return;
  invalid_ = QRect(QPoint(0, 0), viewport()->size());
  viewport()->update();
  UpdateCaret();
}

void TIpCustomTerminal::paintEvent(QPaintEvent *event) {
  EnsureImage();
  FlushInvalid();
  QPainter painter(viewport());
  painter.drawImage(event->rect(), image_, event->rect());
  if (!caretRect_.isNull() && caretOn_) {
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(caretRect_, Qt::white);
  }
}

QRect TIpCustomTerminal::CaretRect() const {
  if (cursorType_ == TIpCursorType::ctNone || !hasFocus() || !isEnabled() || charWidth_ <= 0)
    return {};
  TIpTerminalBuffer *buffer = Buffer();
  if (!buffer)
    return {};
  const int x = (buffer->CursorCol() - originCol_) * charWidth_;
  int y = (buffer->AbsoluteCursorRow() - originRow_) * charHeight_;
  const QSize size = viewport()->size();
  if (cursorType_ == TIpCursorType::ctUnderline)
    y += charHeight_ - 2;
  if (x < 0 || x >= size.width() || y < 0 || y >= size.height())
    return {};
  return cursorType_ == TIpCursorType::ctUnderline ? QRect(x, y, charWidth_, 2)
                                                   : QRect(x, y, charWidth_, charHeight_);
}

void TIpCustomTerminal::UpdateCaret() {
  const QRect next = CaretRect();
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
  caretOn_ = true;
  caretElapsed_ = 0;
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
// Cell size, geometry and scrolling

void TIpCustomTerminal::ComputeCellSize() {
  // Every font the emulator draws with is the control's font here (the graphics sets are drawn
  // from the same face through the code page 437 table), so its cell fits them all.
  const QFontMetrics metrics(qfont_);
  charHeight_ = metrics.height() + std::max(0, metrics.leading());
  charWidth_ = metrics.horizontalAdvance(QLatin1Char('W'));
  if (!QFontInfo(qfont_).fixedPitch()) {
    const int average = metrics.averageCharWidth();
    charWidth_ = average + (metrics.maxWidth() - average) / 2;
  }
  charWidth_ = std::max(charWidth_, 1);
  charHeight_ = std::max(charHeight_, 1);
  UpdateGeometry();
  RepaintAll();
}

void TIpCustomTerminal::SetFont(const TerminalFont &font) {
  font_ = font;
  qfont_ = QtFont(font_);
  canvasAdapter_->Forget();
  CurrentEmulator().FontChanged();
  ComputeCellSize();
}

void TIpCustomTerminal::SetColor(TColor bbggrr) {
  color_ = bbggrr;
  RepaintAll();
}

void TIpCustomTerminal::UpdateGeometry() {
  TIpTerminalBuffer *buffer = Buffer();
  if (!buffer || charWidth_ <= 0) {
    clientCols_ = clientRows_ = clientFullCols_ = clientFullRows_ = 0;
    return;
  }
  const int columns = Columns(), rows = Rows(), stored = ScrollbackRows();
  const QSize size = viewport()->size();
  const int colCap = columns - originCol_ + 1, rowCap = rows - originRow_ + 1;
  clientCols_ = std::min((size.width() + charWidth_ - 1) / charWidth_, colCap);
  clientFullCols_ = std::min(size.width() / charWidth_, colCap);
  clientRows_ = std::min((size.height() + charHeight_ - 1) / charHeight_, rowCap);
  clientFullRows_ = std::min(size.height() / charHeight_, rowCap);
  // The bars come and go with the room the window gives the screen.
  const bool wantH = size.width() / charWidth_ < columns;
  const bool wantV = size.height() / charHeight_ < rows;
  if (wantH != hBarShown_ || wantV != vBarShown_) {
    hBarShown_ = wantH;
    vBarShown_ = wantV;
    setHorizontalScrollBarPolicy(hBarShown_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Changing the policy resizes the viewport, which comes back here.
  }
  setVerticalScrollBarPolicy(vBarShown_ || rows < stored ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  UpdateScrollBars();
}

void TIpCustomTerminal::UpdateScrollBars() {
  updatingBars_ = true;
  const int columns = Columns(), rows = Rows(), stored = ScrollbackRows();
  if (hBarShown_) {
    horizontalScrollBar()->setRange(0, std::max(0, columns - clientFullCols_));
    horizontalScrollBar()->setPageStep(std::max(1, clientFullCols_));
    horizontalScrollBar()->setValue(originCol_ - 1);
  }
  if (vBarShown_ || rows < stored) {
    const TVerticalBar bar = VerticalBar(WindowRows(), rows, stored, scrollback_, originRow_);
    verticalScrollBar()->setRange(bar.Minimum, bar.Maximum);
    verticalScrollBar()->setPageStep(bar.PageStep);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setValue(bar.Value);
  }
  updatingBars_ = false;
}

void TIpCustomTerminal::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  if (charWidth_ <= 0)
    return;
  UpdateGeometry();
  const QSize size = viewport()->size();
  if (originCol_ > 1 && clientCols_ * charWidth_ < size.width())
    SetOriginCol(Columns() - size.width() / charWidth_ + 1);
  if (originRow_ >= 2 && clientRows_ * charHeight_ < size.height())
    SetOriginRow(Rows() - size.height() / charHeight_ + 1);
  RepaintAll();
}

void TIpCustomTerminal::SetOriginCol(int value) {
  value = std::clamp(value, 1, std::max(Columns() - clientFullCols_ + 1, 1));
  if (value == originCol_)
    return;
  originCol_ = value;
  UpdateGeometry();
  RepaintAll();
}

int TIpCustomTerminal::WindowRows() const {
  return charHeight_ > 0 ? viewport()->height() / charHeight_ : 0;
}

void TIpCustomTerminal::SetOriginRow(int value) {
  const TOriginRowRange range = OriginRowRange(WindowRows(), Rows(), ScrollbackRows(), scrollback_);
  value = std::clamp(value, range.Lowest, range.Highest);
  if (value == originRow_)
    return;
  originRow_ = value;
  UpdateGeometry();
  RepaintAll();
}

void TIpCustomTerminal::SetScrollback(bool value) {
  if (value == scrollback_)
    return;
  scrollback_ = value;
  UpdateScrollBars();
}

void TIpCustomTerminal::VerticalAction(int action) {
  if (vBarShown_) {
    // Scrolling up past the top of a short window opens the scrollback; moving back down
    // into the screen closes it again.
    if (!scrollback_ && action == QAbstractSlider::SliderSingleStepSub && originRow_ == 1)
      SetScrollback(true);
    else if (scrollback_ && originRow_ > 1)
      SetScrollback(false);
  }
  switch (action) {
  case QAbstractSlider::SliderSingleStepSub: SetOriginRow(originRow_ - 1); break;
  case QAbstractSlider::SliderSingleStepAdd: SetOriginRow(originRow_ + 1); break;
  case QAbstractSlider::SliderPageStepSub: SetOriginRow(originRow_ - clientFullRows_); break;
  case QAbstractSlider::SliderPageStepAdd: SetOriginRow(originRow_ + clientFullRows_); break;
  default: break; // thumb moves arrive through valueChanged
  }
  // The bar moves itself after this signal; keep it where the view is.
  QMetaObject::invokeMethod(
      this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
}

void TIpCustomTerminal::HorizontalAction(int action) {
  switch (action) {
  case QAbstractSlider::SliderSingleStepSub: SetOriginCol(originCol_ - 1); break;
  case QAbstractSlider::SliderSingleStepAdd: SetOriginCol(originCol_ + 1); break;
  case QAbstractSlider::SliderPageStepSub: SetOriginCol(originCol_ - clientFullCols_); break;
  case QAbstractSlider::SliderPageStepAdd: SetOriginCol(originCol_ + clientFullCols_); break;
  default: break;
  }
  QMetaObject::invokeMethod(
      this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Properties

int TIpCustomTerminal::Columns() const {
  return Buffer() ? Buffer()->ColCount() : 0;
}
int TIpCustomTerminal::Rows() const {
  return Buffer() ? Buffer()->RowCount() : 0;
}
int TIpCustomTerminal::ScrollbackRows() const {
  return Buffer() ? Buffer()->SVRowCount() : 0;
}

void TIpCustomTerminal::SetColumns(int value) {
  if (value <= 0 || value == Columns())
    return;
  Buffer()->tbSetColCount(value);
  originCol_ = originRow_ = 1;
  UpdateGeometry();
  RepaintAll();
  if (OnSizeChanged)
    OnSizeChanged(Columns(), Rows());
}

void TIpCustomTerminal::SetRows(int value) {
  if (value <= 0 || value == Rows())
    return;
  Buffer()->tbSetRowCount(value);
  UpdateGeometry();
  RepaintAll();
  if (OnSizeChanged)
    OnSizeChanged(Columns(), Rows());
}

void TIpCustomTerminal::SetScrollbackRows(int value) {
  if (value <= 0)
    return;
  Buffer()->tbSetSVRowCount(value);
  UpdateGeometry();
}

void TIpCustomTerminal::SetEmulator(TIpTerminalEmulator *emulator) {
  // The link list calls back while this control links or unlinks an emulator itself.
  if (linking_)
    return;
  if (!emulator)
    emulator = internal_.get();
  if (emulator == current_)
    return;
  timer_.stop();
  const int stored = ScrollbackRows(), rows = Rows(), columns = Columns();
  linking_ = true;
  TIpTerminalEmulator *old = current_;
  current_ = emulator;
  if (old != internal_.get())
    old->SetTerminal(nullptr);
  // An emulator shown by another terminal leaves it; that terminal falls back to its own.
  if (emulator != internal_.get())
    emulator->SetTerminal(this);
  linking_ = false;
  ClearSelection();
  if (stored > 0) {
    Buffer()->tbSetSVRowCount(stored);
    Buffer()->tbSetRowCount(rows);
    Buffer()->tbSetColCount(columns);
  }
  ComputeCellSize();
  timer_.start();
}

void TIpCustomTerminal::SetCursorType(TIpCursorType type) {
  cursorType_ = type;
  UpdateCaret();
}

void TIpCustomTerminal::SetBlinkTime(int ms) {
  blinkTime_ = ms <= 0 ? 0 : (ms < 250 ? 250 : ms);
}

void TIpCustomTerminal::SetLazyByteDelay(int value) {
  if (value >= 1 && value <= 1024)
    lazyByteDelay_ = value;
}

void TIpCustomTerminal::SetLazyTimeDelay(int value) {
  if (value >= 1 && value <= 1000)
    lazyTimeDelay_ = value;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TIpCustomTerminal::focusNextPrevChild(bool next) {
  return WantAllKeys ? false : QAbstractScrollArea::focusNextPrevChild(next);
}

void TIpCustomTerminal::keyPressEvent(QKeyEvent *event) {
  const int qtKey = event->key();
  const auto mods = event->modifiers();
  caretOn_ = true;
  caretElapsed_ = 0;
  if (selecting_ && qtKey == Qt::Key_Escape) {
    ClearSelection();
    selecting_ = false;
    return;
  }
  const bool ctrlOnly = mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::ShiftModifier) &&
                        !mods.testFlag(Qt::AltModifier);
  if (haveSelection_ && ctrlOnly && (qtKey == Qt::Key_C || qtKey == Qt::Key_Insert)) {
    CopyToClipboard();
    return;
  }
  const VirtualKey vk = VirtualKeyFromEvent(*event);
  const TShiftState shift = ShiftStateFromQt(mods);
  if (!IsModifierKey(qtKey) && vk.code != 0) {
    uint16_t code = EmulatorKeyCode(vk, event->isAutoRepeat());
    CurrentEmulator().KeyDown(code, shift);
    if (code == 0)
      return; // the emulator took the key: no key event, no character
  }
  int key = vk.code;
  if (OnKeyDown)
    OnKeyDown(key, shift);
  if (!WantAllKeys && key != 0) {
    uint16_t code = static_cast<uint16_t>(key);
    CurrentEmulator().KeyDown(code, shift);
  }
  const int typed = TypedCharFromEvent(*event);
  if (typed < 0)
    return;
  char ch = static_cast<char>(typed);
  if (OnKeyPress)
    OnKeyPress(ch);
  if (ch != 0) {
    auto byte = static_cast<uint8_t>(ch);
    CurrentEmulator().KeyPress(byte);
  }
}

// ---------------------------------------------------------------------------------------------
// Mouse and selection

QPoint TIpCustomTerminal::ClampToCells(QPoint pos) const {
  return {std::clamp(pos.x(), 0, std::max(0, clientCols_ * charWidth_ - 1)),
          std::clamp(pos.y(), 0, std::max(0, clientRows_ * charHeight_ - 1))};
}

void TIpCustomTerminal::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || charWidth_ <= 0)
    return;
  if (!hasFocus())
    setFocus(Qt::MouseFocusReason);
  selecting_ = true;
  const QPoint pos = ClampToCells(event->position().toPoint());
  ClearSelection();
  anchorCol_ = pos.x() / charWidth_ + originCol_;
  anchorRow_ = pos.y() / charHeight_ + originRow_;
  sel_ = {anchorCol_, anchorRow_, anchorCol_, anchorRow_};
}

void TIpCustomTerminal::mouseMoveEvent(QMouseEvent *event) {
  lastMousePos_ = event->position().toPoint();
  if (selecting_)
    ExtendSelection(lastMousePos_);
}

void TIpCustomTerminal::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton)
    selecting_ = false;
  if (OnMouseUp)
    OnMouseUp(event->button(), ShiftStateFromQt(event->modifiers()), event->position().toPoint());
  if (OnClick && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    OnClick();
}

void TIpCustomTerminal::InvalidateRow(int row) {
  const int windowRow = row - originRow_;
  if (windowRow < 0 || windowRow >= clientRows_)
    return;
  InvalidateRect({0, windowRow * charHeight_, viewport()->width(), (windowRow + 1) * charHeight_});
}

void TIpCustomTerminal::SetRowsSelected(int row, int fromCol, int toCol, bool on) {
  TIpTerminalBuffer *buffer = Buffer();
  const int columns = buffer->ColCount();
  fromCol = std::max(fromCol, 1);
  toCol = std::min(toCol, columns);
  if (fromCol > toCol)
    return;
  uint8_t *attrs = buffer->GetLineAttrPtr(row);
  if (!attrs)
    return;
  for (int col = fromCol; col <= toCol; ++col)
    attrs[col - 1] = on ? (attrs[col - 1] | kSelectedBit) : (attrs[col - 1] & ~kSelectedBit);
  InvalidateRow(row);
}

void TIpCustomTerminal::ExtendSelection(QPoint pos) {
  TIpTerminalBuffer *buffer = Buffer();
  if (!buffer || charWidth_ <= 0)
    return;
  pos = ClampToCells(pos);
  haveSelection_ = true;
  const int columns = buffer->ColCount();
  const int col = std::clamp(pos.x() / charWidth_ + originCol_, 1, columns);
  const int row = std::clamp(pos.y() / charHeight_ + originRow_,
                             buffer->RowCount() - buffer->SVRowCount() + 1, buffer->RowCount());
  SelectionRect next;
  if (row < anchorRow_)
    next = {col, row, anchorCol_, anchorRow_};
  else if (row > anchorRow_)
    next = {anchorCol_, anchorRow_, col, row};
  else
    next = {std::min(col, anchorCol_), row, std::max(col, anchorCol_), row};
  // Set exactly the cells of the new selection among the rows of the old and the new one;
  // only rows whose highlight can change are touched and repainted.
  auto selectedRange = [&](const SelectionRect &s, int r, int &from, int &to) {
    if (s.Top == 0 || r < s.Top || r > s.Bottom)
      return false;
    from = r == s.Top ? s.Left : 1;
    to = r == s.Bottom ? s.Right : columns;
    return true;
  };
  const int top = sel_.Top == 0 ? next.Top : std::min(sel_.Top, next.Top);
  const int bottom = sel_.Top == 0 ? next.Bottom : std::max(sel_.Bottom, next.Bottom);
  for (int r = top; r <= bottom; ++r) {
    int oldFrom = 0, oldTo = -1, newFrom = 0, newTo = -1;
    const bool wasIn = selectedRange(sel_, r, oldFrom, oldTo) && haveSelectionPainted_;
    const bool isIn = selectedRange(next, r, newFrom, newTo);
    if (wasIn == isIn && oldFrom == newFrom && oldTo == newTo)
      continue;
    if (wasIn)
      SetRowsSelected(r, oldFrom, oldTo, false);
    if (isIn)
      SetRowsSelected(r, newFrom, newTo, true);
  }
  haveSelectionPainted_ = true;
  sel_ = next;
}

void TIpCustomTerminal::ClearSelection() {
  if (sel_.Top != 0 && haveSelectionPainted_) {
    const int columns = Columns();
    for (int r = sel_.Top; r <= sel_.Bottom; ++r)
      SetRowsSelected(r, r == sel_.Top ? sel_.Left : 1, r == sel_.Bottom ? sel_.Right : columns, false);
  }
  sel_ = {};
  anchorCol_ = anchorRow_ = 0;
  haveSelection_ = false;
  haveSelectionPainted_ = false;
}

std::string TIpCustomTerminal::SelectionText() const {
  std::string text;
  TIpTerminalBuffer *buffer = Buffer();
  if (!buffer || sel_.Top == 0)
    return text;
  const int columns = buffer->ColCount();
  for (int r = sel_.Top; r <= sel_.Bottom; ++r) {
    const int from = r == sel_.Top ? sel_.Left : 1;
    const int to = r == sel_.Bottom ? sel_.Right : columns;
    const char *chars = reinterpret_cast<const char *>(buffer->GetLineCharPtr(r));
    if (chars && from <= to)
      text.append(chars + from - 1, static_cast<size_t>(to - from + 1));
    text += "\r\n";
  }
  return text;
}

void TIpCustomTerminal::CopyToClipboard() {
  // Bytes become characters one to one, so the clipboard holds exactly the stored bytes.
  const std::string text = SelectionText();
  QApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

// ---------------------------------------------------------------------------------------------
// Capture of received bytes

void TIpCustomTerminal::WriteCapture(const uint8_t *data, size_t count) {
  if (captureMode_ == TIpCaptureMode::cmOn && capture_) {
    std::fwrite(data, 1, count, capture_);
    std::fflush(capture_);
  }
}

void TIpCustomTerminal::SetCapture(TIpCaptureMode mode) {
  if (mode == captureMode_ || (mode == TIpCaptureMode::cmAppend && captureMode_ == TIpCaptureMode::cmOn))
    return;
  if (captureMode_ == TIpCaptureMode::cmOn && capture_) {
    std::fclose(capture_);
    capture_ = nullptr;
  }
  captureMode_ = mode;
  if (mode == TIpCaptureMode::cmOff)
    return;
  if (captureFile_.empty())
    captureFile_ = "RIDIZUVIV.ADU";
  capture_ = std::fopen(captureFile_.c_str(), mode == TIpCaptureMode::cmOn ? "wb" : "r+b");
  if (!capture_) {
    const int error = errno;
    captureMode_ = TIpCaptureMode::cmOff;
    throw std::runtime_error("Cannot open " + captureFile_ + ": " + std::strerror(error));
  }
  if (mode == TIpCaptureMode::cmAppend) {
    std::fseek(capture_, 0, SEEK_END);
    captureMode_ = TIpCaptureMode::cmOn;
  }
}

void TIpCustomTerminal::SetCaptureFile(const std::string &name) {
  if (name == captureFile_)
    return;
  if (captureMode_ != TIpCaptureMode::cmOff) {
    SetCapture(TIpCaptureMode::cmOff);
    captureFile_ = name;
    SetCapture(TIpCaptureMode::cmOn);
  } else {
    captureFile_ = name;
  }
}

// ---------------------------------------------------------------------------------------------

TIpTerminalEx::TIpTerminalEx(QWidget *parent) : TIpCustomTerminal(parent) {}

std::string TIpTerminalEx::GetSmartMouseText(int row, int col) const {
  TIpTerminalBuffer *buffer = Buffer();
  if (!buffer || row == 0 || col < 1 || col > buffer->ColCount())
    return {};
  const char *chars = reinterpret_cast<const char *>(buffer->GetLineCharPtr(row));
  if (!chars)
    return {};
  auto digit = [&](int c) { return chars[c - 1] >= '0' && chars[c - 1] <= '9'; };
  if (!digit(col))
    return {};
  int from = col, to = col;
  while (from > 1 && digit(from - 1))
    --from;
  while (to < buffer->ColCount() && digit(to + 1))
    ++to;
  return std::string(chars + from - 1, static_cast<size_t>(to - from + 1));
}

void TIpTerminalEx::mouseReleaseEvent(QMouseEvent *event) {
  TIpCustomTerminal::mouseReleaseEvent(event);
  if (!SmartMouseClicks)
    return;
  const SelectionRect s = GetSelectionRect();
  if (s.Left != s.Right)
    return;
  const std::string text = GetSmartMouseText(s.Top, s.Left);
  if (OnSmartMouseClick)
    OnSmartMouseClick(this, event->button(), ShiftStateFromQt(event->modifiers()), text);
}

} // namespace loomway
