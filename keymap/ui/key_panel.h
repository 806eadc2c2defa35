// The key panel: the keyboard picture with its mapper, the "Type Key Here>>" and Key Sequence
// boxes, and Import and Export of key settings. The rules live in TKeyPanelState and
// TKeyBoardMapperMgr; this window shows what they say.
#pragma once

#include "keymap/key_panel_state.h"
#include "keymap/keyboard_mapper.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace loomway {

// KBIMage: shows the mapper's picture and hands it the mouse.
class TKeyboardImage : public QWidget {
  Q_OBJECT
public:
  explicit TKeyboardImage(QWidget *parent = nullptr);
  void SetMapper(TKeyBoardMapperMgr *mapper);
  // The untouched picture, shown until the mapper exists.
  const QImage &Clean() const { return clean_; }
  // What the picture shows now.
  QImage Shown() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  QImage clean_;
  TKeyBoardMapperMgr *mapper_ = nullptr;
};

class TKeyPanel : public QWidget {
  Q_OBJECT
public:
  TKeyPanel(TKeyMapTable &editKeyMapTable, QWidget *parent = nullptr);
  ~TKeyPanel() override;

  TKeyboardImage *KBIMage = nullptr;
  QLineEdit *KeyEdit = nullptr;
  QLineEdit *KeySequenceEdit = nullptr;
  QPushButton *Button3 = nullptr; // "Im&port"
  QPushButton *Button4 = nullptr; // "E&xport"

  TKeyPanelState State;
  // Created by the first "Show &Keys".
  std::unique_ptr<TKeyBoardMapperMgr> Mapper;

  // The connection's live table when the edited profile is the connected one, else null.
  std::function<TKeyMapTable *()> LiveKeyMapTable;
  // The file dialogs; an empty name is a cancel. Tests put their own in place.
  std::function<QString(QWidget *)> OpenKeySettingsDialog;
  std::function<QString(QWidget *)> SaveKeySettingsDialog;

  void CreateMapper();
  // Repaints the bound keys when the mapper exists.
  void ResetLayout();

  void KeyMapperKeyHover(int keyCode, TShiftState modifiers);
  void KeyMapperKeyClick(int keyCode, int stateIndex);
  void KeyEditKeyDown(int keyCode, TShiftState modifiers);
  void KeySequenceEditEnter();
  void KeySequenceEditExit();
  void KeySequenceEditChange();
  void Button3Click();
  void Button4Click();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Show(const TKeyDisplay &shown);
  TKeyMapTable *Live() const { return LiveKeyMapTable ? LiveKeyMapTable() : nullptr; }
};

} // namespace loomway
