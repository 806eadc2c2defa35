// The auto-login engine: answers the host's prompts with the profile's expect/send pairs and
// the "ENTER PIN>>" prompt with the PinPort answer, and turns send texts ("guest<13>") into
// bytes. It watches the received text; it never changes what the terminal shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_connection.h"
#include "profiles/loomway_setting.h"

namespace loomway {

// The bytes of a send text: "<" digits ">" is one byte (the number's low 8 bits); anything else,
// malformed tokens included, stands for itself; an unfinished token at the end is dropped.
std::string ScriptTextBytes(std::string_view text);

// Shown in the terminal, in place of an answer, for a PinPort prompt whose phrase this account
// cannot unseal (a profile copied from another user).
inline constexpr std::string_view kUnreadablePhraseNotice =
    "\r\nThe PinPort phrase cannot be read here: enter it again on the Connections page.\r\n";

class TAutoLoginEngine {
public:
  explicit TAutoLoginEngine(THostConnection &link) : link_(&link) {}
  // The connection the answers go to from now on (the session's, when a Go changes it).
  void UseConnection(THostConnection &link) { link_ = &link; }

  // Received text kept while anything waits is cut to its latest bytes beyond this many
  // (or the longest waiting expect text, when longer); nothing that could still match is lost.
  static constexpr std::size_t kMinKeptBytes = 20;
  static constexpr std::size_t kTrimSlack = 4096;

  std::vector<std::string> AutoLoginList; // expect "=" send lines still waiting
  std::string AutoLoginText;              // received text kept for matching
  int PinPortPending = 0;                 // PinPort version still to answer; 0 none

  // Loads the profile's action lines when its auto-login is on; else empties the list.
  void StartAutoLogin(const TLoomwaySetting &profile);
  // One received chunk: answers the PIN prompt and fires at most one pair.
  void ProcessAutoLogin(std::string_view chunk, const TLoomwaySetting &profile);
  // A line for the terminal that the last chunk gave rise to (kUnreadablePhraseNotice), once.
  std::string TakeNotice();
  void StopAutoLogin();
  // Sends the bytes of a send text when the connection is open.
  void SendScriptText(std::string_view text);

private:
  void TrimText();

  THostConnection *link_;
  std::string notice_;
};

} // namespace loomway
