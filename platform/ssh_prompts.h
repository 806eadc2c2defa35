// What an SSH login needs of the person at the window: the answer to an unknown host key, a
// password, a key's passphrase, the answers to a server's own questions. The SSH client asks
// through this interface on the thread that called Connect; the window shows dialogs, tests
// answer with a fake. Secrets cross it only as return values and go nowhere else.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace loomway {

enum class THostKeyAnswer { ConnectOnce, ConnectAndRemember, Cancel };

struct TSecretAnswer {
  std::string Secret;
  bool Remember = false; // "remember" was ticked (offered for passwords only)
};

struct TInteractivePrompt {
  std::string Text;
  bool Echo = false; // the answer may be shown as it is typed
};

class TSshPrompts {
public:
  virtual ~TSshPrompts() = default;
  // `question` says which host, the key's type and SHA256 fingerprint.
  virtual THostKeyAnswer AskHostKey(const std::string &question) = 0;
  // A password for user@host. `prompt` is the server's own words when it asked (else empty);
  // `notes` says what failed before (a key file that could not be used, a wrong password).
  // Nothing means Cancel.
  virtual std::optional<TSecretAnswer> AskPassword(const std::string &account, const std::string &prompt,
                                                   const std::string &notes, bool offerRemember,
                                                   bool rememberTicked) = 0;
  // The passphrase of a key file; `retry` after a wrong one. Nothing means skip this key.
  virtual std::optional<std::string> AskPassphrase(const std::string &keyFile, bool retry) = 0;
  // The server's keyboard-interactive questions, answered in order. Nothing means Cancel.
  virtual std::optional<std::vector<std::string>>
  AskKeyboardInteractive(const std::string &name, const std::string &instruction,
                         const std::vector<TInteractivePrompt> &prompts) = 0;
  // The connect was cancelled while a question may be open (the window is closing): close it,
  // as if Cancel were pressed.
  virtual void CancelQuestion() {}
};

} // namespace loomway
