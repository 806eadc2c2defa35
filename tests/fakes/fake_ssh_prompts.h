// The person at the window, for SSH logins: answers set by the test, questions recorded.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ssh_prompts.h"

namespace loomway::testing {

class FakeSshPrompts : public TSshPrompts {
public:
  THostKeyAnswer HostKeyAnswer = THostKeyAnswer::Cancel;
  std::deque<std::optional<TSecretAnswer>> Passwords; // one per question; none left: Cancel
  std::deque<std::optional<std::string>> Passphrases; // one per question; none left: skip
  std::deque<std::optional<std::vector<std::string>>> InteractiveAnswers;
  std::function<void()> DuringQuestion; // runs inside each question (a slow user, a close)

  // What was asked, in order.
  std::vector<std::string> HostKeyQuestions;
  std::vector<std::string> PasswordNotes;
  std::vector<std::string> PasswordPrompts;
  std::vector<bool> RememberOffered;
  std::vector<std::string> PassphraseFiles;
  int Cancels = 0;

  THostKeyAnswer AskHostKey(const std::string &question) override {
    HostKeyQuestions.push_back(question);
    During();
    return HostKeyAnswer;
  }
  std::optional<TSecretAnswer> AskPassword(const std::string &, const std::string &prompt,
                                           const std::string &notes, bool offerRemember, bool) override {
    PasswordPrompts.push_back(prompt);
    PasswordNotes.push_back(notes);
    RememberOffered.push_back(offerRemember);
    During();
    return Take(Passwords);
  }
  std::optional<std::string> AskPassphrase(const std::string &keyFile, bool) override {
    PassphraseFiles.push_back(keyFile);
    During();
    return Take(Passphrases);
  }
  std::optional<std::vector<std::string>>
  AskKeyboardInteractive(const std::string &, const std::string &,
                         const std::vector<TInteractivePrompt> &) override {
    During();
    return Take(InteractiveAnswers);
  }
  void CancelQuestion() override { ++Cancels; }

  int Questions() const {
    return static_cast<int>(HostKeyQuestions.size() + PasswordPrompts.size() + PassphraseFiles.size());
  }

private:
  void During() {
    if (DuringQuestion)
      DuringQuestion();
  }
  template <typename T> static T Take(std::deque<T> &answers) {
    if (answers.empty())
      return T{};
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

} // namespace loomway::testing
