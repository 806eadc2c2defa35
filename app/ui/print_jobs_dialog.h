// "Print Jobs": the print jobs of this session (time, size, where each went, whether it
// succeeded or is still being sent) and how many were refused; the chosen one can be sent again
// or saved to a file while its bytes are still at hand.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace loomway {

class TLoomwaySession;

class TPrintJobsDialog : public QDialog {
  Q_OBJECT
public:
  explicit TPrintJobsDialog(TLoomwaySession &session, QWidget *parent = nullptr);

  QTableWidget *JobGrid = nullptr;
  QLabel *RefusedLabel = nullptr; // shown once a job was refused
  QPushButton *ResendButton = nullptr;
  QPushButton *SaveButton = nullptr;
  QPushButton *CloseButton = nullptr;
  // The save dialog; an empty answer is a cancel. Tests put an answer in its place.
  std::function<QString()> AskSaveName;
  // Shows the session's jobs as they are now (a job added or its outcome back), keeping the
  // chosen row.
  void Fill();

private:
  void ResendButtonClick();
  void SaveButtonClick();
  void UpdateButtons();

  TLoomwaySession &session_;
};

} // namespace loomway
