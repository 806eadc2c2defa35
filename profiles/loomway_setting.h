// One connection profile: the file "<title>.lwy" in the program's folder, kept in memory as
// its lines of name "=" value, with named access to the connection keys, the action lines
// (expect "=" send pairs for auto-login) and the key-map lines.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_connection.h"
#include "platform/transport.h"
#include "terminal/personality.h"
#include "text/host_charset.h"

namespace loomway {

// Where the host's print jobs go: nowhere (print data is shown), a print command, a folder.
enum class TPrintTo { None, Command, Folder };
// How a session is logged: not at all, as text lines, as the raw bytes received.
enum class TSessionLogMode { Off, Text, Raw };

// The names of the connection keys, in the order a profile is written; every other line is an
// action or a key binding.
std::span<const std::string_view> ConnectionKeyNames();

class TLoomwaySetting {
public:
  // Reads the profile's own file when it exists. Folder defaults to ExeFolder(); it must end
  // in "/". Throws std::runtime_error naming the file when the file exists but cannot be read.
  explicit TLoomwaySetting(std::string title, std::string folder = {});

  std::vector<std::string> Lines;
  const std::string Title;
  const std::string Folder;

  // Folder + EncodeFileName(Title) + ".lwy".
  std::string FileName() const;
  // With no name, the profile's own file. Errors throw std::runtime_error naming the file and
  // leave Lines as it was. Saving replaces the file atomically; the profile's own file is never
  // written for a title that IsUsableTitle refuses (the error says why).
  void LoadFromFile(const std::string &fileName = {});
  void SaveToFile(const std::string &fileName = {}) const;

  std::string GetHost() const;
  int GetPort() const;
  std::string GetOnConnect() const;
  bool GetAutoLogin() const;
  std::string GetPinPort() const;
  int GetPinPortVersion() const;
  // The phrase in plain form. Empty when there is none or when a protected phrase cannot be
  // opened with this user's key (see PinPortPhraseUnreadable).
  std::string GetPinPortPhrase() const;
  // True when PINPORT holds a protected phrase that this user's key cannot open.
  bool PinPortPhraseUnreadable() const;
  bool GetEditorCheck() const;
  // The SSH keys, after the older ones: PROTOCOL ("ssh"; telnet when absent or anything else),
  // SSHUSER, SSHKEYFILE and SSHPASSWORD (a remembered password, sealed as the PinPort phrase is).
  TProtocol GetProtocol() const;
  std::string GetSshUser() const;
  std::string GetSshKeyFile() const;
  // The remembered password in plain form; empty when none is kept or this user's key cannot
  // open it.
  std::string GetSshPassword() const;
  bool HasSshPassword() const;
  // VT100KEYS: keys the key map leaves unbound go through the VT100 translation, and the
  // terminal's answers to the host's queries go to the host. Absent means off.
  bool GetVt100Keys() const;
  // CHARSET: how the host's bytes 0x80-0xFF are shown and typed text is sent ("PC", "LATIN1",
  // "UTF8"); absent or unknown is PC line drawing.
  THostCharSet GetCharSet() const;
  // TERMINAL: which terminal the emulator is ("vt100", "vt220", "wy50", "wy60", "viewpoint");
  // absent or unknown is the VT100.
  TTerminalPersonality GetTerminal() const;
  // TERMTYPE: the name the host is told (telnet's terminal type, SSH's pseudo-terminal type);
  // absent or unusable (IsUsableTermType) is the terminal's own default.
  std::string GetTermType() const;
  std::string GetActions() const;
  std::string GetKeyMapText() const;
  // Printing and session logs; absent or unknown values mean no printing and no log.
  TPrintTo GetPrintTo() const;
  std::string GetPrintCommand() const; // "lp" when empty
  std::string GetPrintDestination() const;
  std::string GetPrintFolder() const;
  // PRINTRAW: jobs go to the print command untouched by its filters (printer codes such as PCL).
  bool GetPrintRaw() const;
  TSessionLogMode GetLogMode() const;
  std::string GetLogFile() const; // the name template; empty for the default

  void SetHost(std::string_view text);
  void SetPort(int number);
  void SetConnectMethod(int number);
  void SetOnConnect(std::string_view text);
  void SetEditorCheck(bool on);
  void SetVt100Keys(bool on);
  void SetCharSet(THostCharSet charSet);
  void SetTerminal(TTerminalPersonality personality);
  // Empty removes the key (the terminal's default); an unusable name throws std::runtime_error.
  void SetTermType(std::string_view name);
  // Takes the phrase in plain form and stores it protected; throws std::runtime_error when
  // the key needed for that cannot be had.
  void SetPinPort(std::string_view text);
  // Telnet removes PROTOCOL, so a telnet profile reads as it always did.
  void SetProtocol(TProtocol protocol);
  // These two throw std::runtime_error for a value holding a line break.
  void SetSshUser(std::string_view name);
  void SetSshKeyFile(std::string_view path);
  // Takes the password in plain form and stores it sealed; empty forgets it. Throws
  // std::runtime_error when the key needed for sealing cannot be had.
  void SetSshPassword(std::string_view password);
  void SetAction(std::string_view expect, std::string_view send);
  void DeleteAction(int index);
  void SetActions(std::string_view text);
  void SetKeyMapText(std::string_view text);
  void SetPrintTo(TPrintTo to);
  void SetPrintCommand(std::string_view text);
  void SetPrintDestination(std::string_view text);
  void SetPrintFolder(std::string_view text);
  void SetPrintRaw(bool on);
  void SetLogMode(TSessionLogMode mode);
  void SetLogFile(std::string_view text);

  // The two rules every getter and setter is made of; names match without regard to case.
  std::string Value(std::string_view name) const;
  void SetValue(std::string_view name, std::string_view value);

private:
  // For each line: whether it is the first line of a connection key (the one its getter reads).
  std::vector<bool> ConnectionKeyLines() const;
  std::vector<std::size_t> ActionLineIndexes() const;
  void Rebuild(const std::vector<std::string> &first, const std::vector<std::string> &second);
};

// A terminal type a host can be told: 1 to kMaxTermType printable ASCII characters, no blank
// (it goes into a telnet subnegotiation and an SSH request as it is).
inline constexpr std::size_t kMaxTermType = kMaxTerminalTypeName;
bool IsUsableTermType(std::string_view name);

// True for a title that names a profile file and a data folder of its own: not empty and not made
// only of dots and blanks ("." would make the program's own folder the data folder).
bool IsUsableTitle(std::string_view title);
// Why Save refuses such a title, for the user.
std::string UnusableTitleMessage(std::string_view title);

// A title made usable as a file name: the nine characters \ / : * ? " < > | become "%" and
// two hexadecimal digits. "%" itself stays, so decoding does not always give the title back.
std::string EncodeFileName(std::string_view title);
std::string DecodeFileName(std::string_view name);

// The titles of the profiles in folder, each followed by CR LF, in name order: every regular
// file whose name ends in ".lwy" in any letter case, less that ending, decoded, when the title is
// usable (IsUsableTitle). A folder that cannot be listed has no profiles.
std::string ListProfiles(const std::string &folder);

} // namespace loomway
