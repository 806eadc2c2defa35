/*
 * Puts the key panel on screen with Qt. It has a keyboard picture that draws the mapper's tinted
 * pixels and passes mouse moves, leaves and left clicks to it. Below it sit a box showing key
 * names, a box editing the chosen key's sequence, and Import and Export buttons. The handlers pass
 * work to TKeyPanelState and show the TKeyDisplay it returns. Until CreateMapper runs, the picture
 * shows the clean image and ignores the mouse. While the sequence box has focus the picture is
 * disabled, and leaving the box repaints every key's tint.
 */
#include "keymap/ui/key_panel.h"

#include "keymap/ui/keyboard_picture.h"
#include "keymap/ui/pressed_key.h"
#include "ui_support/window_support.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace loomway {

TKeyboardImage::TKeyboardImage(QWidget *parent) : QWidget(parent), clean_(DrawKeyboardPicture()) {
  // Larger than kKeyPictureWidth x kKeyPictureHeight; paintEvent fills the rest with the window
  // color.
  setFixedSize(588, 140);
  setMouseTracking(true);
}

void TKeyboardImage::SetMapper(TKeyBoardMapperMgr *mapper) {
  mapper_ = mapper;
  update();
}

// With a mapper, its pixels are wrapped without a copy and then copied, so the returned image owns
// its pixels rather than pointing into the mapper's vector.
QImage TKeyboardImage::Shown() const {
  if (!mapper_)
    return clean_;
  // The mapper's pixels are laid out as this format holds them, so no conversion is needed.
  return QImage(reinterpret_cast<const uchar *>(mapper_->Picture().data()), mapper_->Width(),
                mapper_->Height(), mapper_->Width() * 4, QImage::Format_RGB32)
      .copy();
}

void TKeyboardImage::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.drawImage(0, 0, Shown());
}

void TKeyboardImage::mouseMoveEvent(QMouseEvent *event) {
  if (mapper_)
    mapper_->ImageMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void TKeyboardImage::leaveEvent(QEvent *) {
  if (mapper_)
    mapper_->ImageMouseLeave();
}

void TKeyboardImage::mouseReleaseEvent(QMouseEvent *event) {
  // A release outside the widget, as after dragging off it, clicks nothing.
  if (mapper_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    mapper_->ClickCurrentKey();
}

namespace {

QString RunOpenDialog(QWidget *parent) {
  return QFileDialog::getOpenFileName(parent, QStringLiteral("Import Key Settings"), {},
                                      QStringLiteral("Text Files (*.txt)"));
}

QString RunSaveDialog(QWidget *parent) {
  QFileDialog dialog(parent, QStringLiteral("Export Key Settings"), {}, QStringLiteral("Text File (*.txt)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // No suffix is added to the chosen name.
  dialog.setDefaultSuffix({});
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
             ? dialog.selectedFiles().first()
             : QString();
}

} // namespace

// The dialogs are called through members that start as the two Qt dialogs above.
TKeyPanel::TKeyPanel(TKeyMapTable &editKeyMapTable, QWidget *parent)
    : QWidget(parent), State(editKeyMapTable), OpenKeySettingsDialog(RunOpenDialog),
      SaveKeySettingsDialog(RunSaveDialog) {
  setObjectName("KeyPanel");
  setFixedWidth(585);
  KBIMage = new TKeyboardImage(this);
  KBIMage->setObjectName("KBIMage");

  KeyEdit = new QLineEdit(this);
  KeyEdit->setObjectName("KeyEdit");
  KeySequenceEdit = new QLineEdit(this);
  KeySequenceEdit->setObjectName("KeySequenceEdit");
  Button3 = new QPushButton(QStringLiteral("Im&port"), this);
  Button4 = new QPushButton(QStringLiteral("E&xport"), this);
  Button4->setToolTip(QStringLiteral("Export Key Settings"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(KBIMage);
  auto *boxes = new QHBoxLayout;
  boxes->setSpacing(4);
  boxes->addWidget(new QLabel(QStringLiteral("Type Key Here>>"), this));
  boxes->addWidget(KeyEdit, 2);
  boxes->addSpacing(6);
  boxes->addWidget(new QLabel(QStringLiteral("Key Sequence"), this));
  boxes->addWidget(KeySequenceEdit, 3);
  for (QPushButton *button : {Button3, Button4}) {
    // Each button is capped at its text width plus 18 pixels, so the two boxes take the row's
    // spare width.
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 18);
    boxes->addWidget(button);
  }
  column->addLayout(boxes);

  KeyEdit->installEventFilter(this);
  KeySequenceEdit->installEventFilter(this);
  // textEdited fires only for user edits, so the setText calls in Show do not write the shown
  // sequence back into the table.
  connect(KeySequenceEdit, &QLineEdit::textEdited, this,
          [this] { RunHandler(this, [this] { KeySequenceEditChange(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { Button3Click(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { Button4Click(); }); });
}

TKeyPanel::~TKeyPanel() {
  // Mapper is a member and is destroyed before the QWidget base deletes KBIMage, its child. The
  // picture must stop pointing at the mapper first.
  KBIMage->SetMapper(nullptr);
}

void TKeyPanel::CreateMapper() {
  if (Mapper)
    return;
  // Converted to RGB32 so that each pixel is one 32-bit word, then copied scan line by scan line
  // into the mapper's row-by-row vector.
  const QImage clean = KBIMage->Clean().convertToFormat(QImage::Format_RGB32);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(clean.width()) * clean.height());
  for (int y = 0; y < clean.height(); ++y) {
    const auto *line = reinterpret_cast<const std::uint32_t *>(clean.constScanLine(y));
    std::copy(line, line + clean.width(), pixels.begin() + static_cast<std::ptrdiff_t>(y) * clean.width());
  }
  Mapper = std::make_unique<TKeyBoardMapperMgr>(std::move(pixels), clean.width(), clean.height());
  // IsBound and OnPictureChanged are set before ResetLayout, which tints every key and so calls
  // both. The hover and click callbacks are set afterwards.
  Mapper->IsBound = [this](int keyCode, int stateIndex) {
    return !State.EditKeyMapTable.At(keyCode, stateIndex).empty();
  };
  Mapper->OnPictureChanged = [this] { KBIMage->update(); };
  Mapper->ResetLayout();
  Mapper->OnKeyHover = [this](int keyCode, TShiftState modifiers) { KeyMapperKeyHover(keyCode, modifiers); };
  Mapper->OnKeyClick = [this](int keyCode, int stateIndex) { KeyMapperKeyClick(keyCode, stateIndex); };
  KBIMage->SetMapper(Mapper.get());
}

void TKeyPanel::ResetLayout() {
  if (Mapper)
    Mapper->ResetLayout();
}

void TKeyPanel::Show(const TKeyDisplay &shown) {
  KeyEdit->setText(Latin1(shown.KeyName));
  KeySequenceEdit->setText(Latin1(shown.Sequence));
}

void TKeyPanel::KeyMapperKeyHover(int keyCode, TShiftState modifiers) {
  // No update while the name box has focus, so hovering does not replace the name of a key just
  // typed there.
  if (keyCode != 0 && !KeyEdit->hasFocus())
    Show(State.Describe(keyCode, modifiers));
}

void TKeyPanel::KeyMapperKeyClick(int keyCode, int stateIndex) {
  // Moving focus raises FocusIn, and KeySequenceEditEnter then disables the picture.
  if (State.ChooseKey(keyCode, stateIndex))
    KeySequenceEdit->setFocus(Qt::MouseFocusReason);
}

void TKeyPanel::KeyEditKeyDown(int keyCode, TShiftState modifiers) {
  if (keyCode == 0)
    return;
  Show(State.Describe(keyCode, modifiers));
  // Also moves the hover highlight to the pressed key's first cell on the picture.
  if (Mapper)
    if (auto cell = FirstCellOfKey(keyCode))
      Mapper->HoverCell(*cell);
}

void TKeyPanel::KeySequenceEditEnter() {
  KBIMage->setEnabled(false);
}

void TKeyPanel::KeySequenceEditExit() {
  State.KeySequenceEditExit();
  KBIMage->setEnabled(true);
  // Repaints the tints so that bindings typed in the box show on the picture.
  ResetLayout();
}

void TKeyPanel::KeySequenceEditChange() {
  State.KeySequenceEditChange(Bytes(KeySequenceEdit->text()), Live());
}

void TKeyPanel::Button3Click() {
  const QString fileName = OpenKeySettingsDialog(this);
  if (fileName.isEmpty())
    return;
  State.ImportKeySettings(fileName.toStdString(), Live());
  // Repaints so the imported bindings show.
  ResetLayout();
}

void TKeyPanel::Button4Click() {
  const QString fileName = SaveKeySettingsDialog(this);
  if (!fileName.isEmpty())
    State.ExportKeySettings(fileName.toStdString());
}

bool TKeyPanel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == KeyEdit && event->type() == QEvent::KeyPress) {
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    // Tab still moves on, so the box can be left from the keyboard.
    if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab)
      return false;
    const TPressedKey key = PressedKey(*keyEvent);
    RunHandler(this, [&] { KeyEditKeyDown(key.KeyCode, key.Modifiers); });
    return true; // the box only ever shows key names
  }
  // Focus events are only observed and then passed on.
  if (watched == KeySequenceEdit && event->type() == QEvent::FocusIn)
    KeySequenceEditEnter();
  if (watched == KeySequenceEdit && event->type() == QEvent::FocusOut)
    KeySequenceEditExit();
  return QWidget::eventFilter(watched, event);
}

} // namespace loomway
