// The "PinPort Decoder" tool window: type the time stamp the host printed, choose V1 or V2,
// read the answer (a V2 answer also goes to the clipboard, ready to paste).
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace loomway {

class TForm1 : public QWidget {
  Q_OBJECT
public:
  explicit TForm1(QWidget *parent = nullptr);

  QLabel *Label1 = nullptr;
  QLineEdit *MaskEdit1 = nullptr;
  QLabel *Version = nullptr;
  QRadioButton *PP1Radio = nullptr;
  QRadioButton *pp2Radio = nullptr;
  QLabel *PhraseCaption = nullptr;
  QLineEdit *PhraseEdit = nullptr;
  QLabel *Label2 = nullptr;

  // Shows the window; a phrase, when the connection has a profile, replaces the typed one.
  void ShowWithPhrase(const std::string *phrase);

  void MaskEdit1Change();
  void pp2RadioClick(); // NOLINT(readability-identifier-naming): the given handler name

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace loomway
