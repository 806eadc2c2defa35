/*
 * Builds the Qt boxes that answer an SSH login's questions: the host key, a password, a key
 * passphrase and keyboard-interactive prompts. TLoginDialog shows one line edit per prompt, hiding
 * what is typed where the prompt does not echo, and can offer a "Remember password" box. Every
 * question runs through TSshDialogs::Run, which records the open dialog so CancelQuestion can
 * reject it from outside its modal loop. After EndQuestions, Run opens nothing and reports a
 * cancel.
 */
#include "app/ui/ssh_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace loomway {

namespace {

QString Utf8(const std::string &text) {
  // The explicit size keeps any bytes after an embedded NUL.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TLoginDialog::TLoginDialog(const QString &title, const QString &text,
                           const std::vector<TInteractivePrompt> &fields, bool offerRemember,
                           bool rememberTicked, QWidget *parent)
    : QDialog(parent) {
  setObjectName("LoginDialog");
  setWindowTitle(title);
  auto *column = new QVBoxLayout(this);
  TextLabel = new QLabel(text, this);
  TextLabel->setTextFormat(Qt::PlainText);
  TextLabel->setWordWrap(true);
  column->addWidget(TextLabel);
  auto *form = new QFormLayout;
  // Edits and the answers later taken from them keep the order of fields.
  for (const TInteractivePrompt &field : fields) {
    auto *edit = new QLineEdit(this);
    edit->setEchoMode(field.Echo ? QLineEdit::Normal : QLineEdit::Password);
    // Typed secrets are not offered to other programs' input methods or history.
    edit->setAttribute(Qt::WA_InputMethodEnabled, field.Echo);
    form->addRow(Utf8(field.Text), edit);
    // The box is created even when not offered, so Remember can test it; hidden means not offered.
    Edits.push_back(edit);
  }
  column->addLayout(form);
  RememberCheck = new QCheckBox("&Remember password", this);
  RememberCheck->setChecked(rememberTicked);
  RememberCheck->setVisible(offerRemember);
  column->addWidget(RememberCheck);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  // With no fields there is nothing to focus.
  if (!Edits.empty())
    Edits.front()->setFocus();
}

std::vector<std::string> TLoginDialog::TakeAnswers() {
  std::vector<std::string> answers;
  for (QLineEdit *edit : Edits) {
    const QByteArray bytes = edit->text().toUtf8();
    answers.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Each answer is cleared from its edit once read, so a second TakeAnswers returns empty
    // strings.
    edit->clear();
  }
  return answers;
}

bool TLoginDialog::Remember() const {
  // Asked after the dialog has closed: whether the box was offered, not whether it shows now.
  return !RememberCheck->isHidden() && RememberCheck->isChecked();
}

bool TSshDialogs::Run(QDialog &dialog) {
  // Once EndQuestions has run, every question is treated as cancelled without a window.
  if (ended_)
    return false;
  // open_ is set only while exec's loop runs, so CancelQuestion reaches just the question on
  // screen.
  open_ = &dialog;
  const int result = dialog.exec();
  open_ = nullptr;
  return result == QDialog::Accepted;
}

void TSshDialogs::CancelQuestion() {
  if (open_)
    open_->reject();
}

void TSshDialogs::EndQuestions() {
  // ended_ is set before the reject, so a caller that asks again after the cancel gets no new box.
  ended_ = true;
  CancelQuestion();
}

THostKeyAnswer TSshDialogs::AskHostKey(const std::string &question) {
  QMessageBox box(QMessageBox::Question, "Unknown host key", Utf8(question) + "\n\nConnect to this host?",
                  QMessageBox::NoButton, parent_);
  box.setObjectName("HostKeyQuestion");
  box.setTextFormat(Qt::PlainText);
  QPushButton *once = box.addButton("Connect &Once", QMessageBox::AcceptRole);
  QPushButton *remember = box.addButton("Connect and &Remember", QMessageBox::AcceptRole);
  QPushButton *cancel = box.addButton(QMessageBox::Cancel);
  // Escape and Enter both fall to Cancel, so a host key is accepted only by a click on one of the
  // two connect buttons.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  // Run's result is not needed: when nothing was clicked, including when Run opened no box,
  // clickedButton matches neither connect button and the answer is Cancel.
  Run(box);
  if (box.clickedButton() == once)
    return THostKeyAnswer::ConnectOnce;
  if (box.clickedButton() == remember)
    return THostKeyAnswer::ConnectAndRemember;
  return THostKeyAnswer::Cancel;
}

std::optional<TSecretAnswer> TSshDialogs::AskPassword(const std::string &account, const std::string &prompt,
                                                      const std::string &notes, bool offerRemember,
                                                      bool rememberTicked) {
  QString text = "Password for " + Utf8(account) + ":";
  // Notes go above the request, for example "Expired\n\nPassword for bob:".
  if (!notes.empty())
    text = Utf8(notes) + "\n\n" + text;
  TLoginDialog dialog("SSH password", text, {{prompt.empty() ? "Password:" : prompt, false}}, offerRemember,
                      rememberTicked, parent_);
  if (!Run(dialog))
    return std::nullopt;
  TSecretAnswer answer;
  // The dialog has exactly one field, so front() is its answer.
  answer.Secret = dialog.TakeAnswers().front();
  answer.Remember = dialog.Remember();
  return answer;
}

std::optional<std::string> TSshDialogs::AskPassphrase(const std::string &keyFile, bool retry) {
  // The key file name is a local path, so it is decoded as local 8-bit, not UTF-8.
  QString text =
      "The key file \"" + QString::fromLocal8Bit(keyFile.c_str()) + "\" is protected by a passphrase.";
  if (retry)
    text = "The passphrase was wrong.\n\n" + text;
  // No remember box is offered for a passphrase.
  TLoginDialog dialog("Key passphrase", text, {{"Passphrase:", false}}, false, false, parent_);
  if (!Run(dialog))
    return std::nullopt;
  return dialog.TakeAnswers().front();
}

std::optional<std::vector<std::string>>
TSshDialogs::AskKeyboardInteractive(const std::string &name, const std::string &instruction,
                                    const std::vector<TInteractivePrompt> &prompts) {
  QString text = Utf8(instruction);
  if (text.isEmpty())
    text = "The host asks:";
  // One answer comes back per prompt, in order; with no prompts an OK gives an empty list, while a
  // cancel gives nullopt.
  TLoginDialog dialog(name.empty() ? QString("SSH login") : Utf8(name), text, prompts, false, false, parent_);
  if (!Run(dialog))
    return std::nullopt;
  return dialog.TakeAnswers();
}

} // namespace loomway
