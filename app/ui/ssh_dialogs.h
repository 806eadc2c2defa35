// The questions of an SSH login as windows: the unknown host key (connect once, connect and
// remember, cancel), the password with its "remember" box, a key's passphrase and a server's own
// questions. What is asked and what is done with the answers is the SSH client's.
#pragma once

#include <QDialog>
#include <QPointer>
#include <vector>

#include "platform/ssh_prompts.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;

namespace loomway {

// One dialog for every secret: a text, one line edit per question, maybe a "remember" box.
class TLoginDialog : public QDialog {
  Q_OBJECT
public:
  TLoginDialog(const QString &title, const QString &text, const std::vector<TInteractivePrompt> &fields,
               bool offerRemember, bool rememberTicked, QWidget *parent);

  // What was typed, as UTF-8 (SSH's own encoding of passwords); the edits are emptied.
  std::vector<std::string> TakeAnswers();
  bool Remember() const;

  QLabel *TextLabel = nullptr;
  std::vector<QLineEdit *> Edits;
  QCheckBox *RememberCheck = nullptr;
};

class TSshDialogs : public TSshPrompts {
public:
  explicit TSshDialogs(QWidget *parent) : parent_(parent) {}

  THostKeyAnswer AskHostKey(const std::string &question) override;
  std::optional<TSecretAnswer> AskPassword(const std::string &account, const std::string &prompt,
                                           const std::string &notes, bool offerRemember,
                                           bool rememberTicked) override;
  std::optional<std::string> AskPassphrase(const std::string &keyFile, bool retry) override;
  std::optional<std::vector<std::string>>
  AskKeyboardInteractive(const std::string &name, const std::string &instruction,
                         const std::vector<TInteractivePrompt> &prompts) override;
  void CancelQuestion() override;
  // The window is closing: the open question is cancelled and every later one is answered as
  // cancelled without being shown, since no one is left to answer it.
  void EndQuestions();

private:
  // Runs a dialog as the open question; false when it was cancelled (by the user or the close).
  bool Run(QDialog &dialog);

  QWidget *parent_;
  QPointer<QDialog> open_;
  bool ended_ = false;
};

} // namespace loomway
