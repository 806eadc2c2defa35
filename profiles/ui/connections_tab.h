// The "Connec&tions" page: the profile editor with its action grid and the key panel. The rules
// live in TConnectionsEditor; this page copies its controls into the editor's fields, runs the
// handler and shows the result.
#pragma once

#include "profiles/connections_editor.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;

namespace loomway {

class TActionStringGrid;
class TKeyPanel;

class TConnectionsTab : public QWidget {
  Q_OBJECT
public:
  explicit TConnectionsTab(const std::string &exeFolder, QWidget *parent = nullptr);
  ~TConnectionsTab() override;

  TConnectionsEditor Editor;

  // What the page needs of the main window; each may be left empty when there is none.
  QComboBox *ConnectToCombo = nullptr;
  std::function<bool()> ConnectionOpen;
  // Called after the page has changed what the Remote Host box shows or saved or deleted the
  // profile it shows, so that the connection's profile is read again.
  std::function<void()> ConnectToChanged;
  // The Auto Login Actions list, or null once that window has dropped it.
  std::function<const TLoomwaySetting *()> ActionPoolProfile;
  // The connection's live key-map table.
  std::function<TKeyMapTable *()> KeyMapTable;
  // The key file dialog; tests put an answer in its place (empty: cancelled).
  std::function<QString(const QString &start)> KeyFileDialog;

  QWidget *Panel1 = nullptr;
  QComboBox *TitleEdit = nullptr;
  QLineEdit *HostEdit = nullptr;
  QLineEdit *PortEdit = nullptr;
  QLineEdit *OnConnectEdit = nullptr;
  QPushButton *Save = nullptr;
  QPushButton *Button8 = nullptr;
  QCheckBox *AutoLoginCheck = nullptr;
  QComboBox *PinPortOption = nullptr;
  QLabel *PPLabel = nullptr;
  QLineEdit *PPPhraseEdit = nullptr;
  QCheckBox *VellixCheck = nullptr;
  // Printing: where jobs go ("No printing", "Print command", "Folder") and the command, its
  // destination, or the folder; the session log's kind and file name template.
  QComboBox *PrintToOption = nullptr;
  QLineEdit *PrintCommandEdit = nullptr;
  QLineEdit *PrintDestEdit = nullptr;
  QCheckBox *PrintRawCheck = nullptr;
  QLineEdit *PrintFolderEdit = nullptr;
  QComboBox *LogModeOption = nullptr;
  QLineEdit *LogFileEdit = nullptr;
  // SSH: the protocol choice, and the user, key file and remembered password shown for SSH only.
  QComboBox *ProtocolOption = nullptr;
  QWidget *SshPanel = nullptr;
  QLineEdit *UserEdit = nullptr;
  QLineEdit *KeyFileEdit = nullptr;
  QPushButton *KeyFileButton = nullptr;
  QPushButton *ForgetPasswordBtn = nullptr;
  // The terminal's keys, the host's character set, the terminal and the type the host is told.
  QCheckBox *Vt100KeysCheck = nullptr;
  QComboBox *CharSetOption = nullptr;
  QComboBox *TerminalOption = nullptr;
  QLineEdit *TermTypeEdit = nullptr;
  QWidget *ActionPanel = nullptr;
  TActionStringGrid *StringGrid1 = nullptr;
  QPushButton *AddActionBtn = nullptr, *InsertActionBtn = nullptr, *DeleteActionBtn = nullptr;
  QPushButton *MoveUpBtn = nullptr, *MoveDownBtn = nullptr, *FromActionBtn = nullptr;
  QPushButton *KeyButton = nullptr;
  TKeyPanel *KeyPanel = nullptr;

  void TitleEditEnter();
  // chosenIndex: the list item the user chose, or -1 when the title was typed.
  void TitleEditChange(int chosenIndex);
  void SaveClick();
  void Button8Click();
  void PinPortOptionChange();
  void PrintToOptionChange();
  void ShowTermTypeDefault();
  // The user chose a protocol: the port follows it.
  void ProtocolOptionChange();
  void KeyFileButtonClick();
  void ForgetPasswordBtnClick();
  void StringGrid1SetEditText(int column, int row, const std::string &text);
  void AddActionBtnClick();
  void InsertActionBtnClick();
  void DeleteActionBtnClick();
  void MoveUpBtnClick();
  void MoveDownBtnClick();
  void FromActionBtnClick();
  void KeyButtonClick();
  // Brings the title box to a list item (the connection's profile) and loads that profile,
  // unless the box shows it already.
  void SelectTitleIndex(int index);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void BuildLayout();
  void Connect();
  void ReadFields();
  void ShowFields();
  void ShowGrid();
  void ShowSshFields();
  void FillTitleList();
  void FillConnectToList(bool selectFirst);
  // Runs a grid button: the grid's selection goes to the editor first, the result is shown.
  void GridButton(void (TConnectionsEditor::*handler)());
  std::string Title() const;
  // Whether the page edits the profile of this title already (unsaved edits and all).
  bool Edits(const QString &title) const;
  // Offers the print system's printers for the destination (`lpstat -e`, asked in the background).
  void ListPrinters();
  QProcess *printerList_ = nullptr;
};

} // namespace loomway
