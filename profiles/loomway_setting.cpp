/*
 * Keeps a connection profile as a list of "NAME=value" lines, read from and written to a file
 * named after the encoded title plus ".lwy" in the profile's folder. Value and SetValue find a
 * line by its name before the first "=", compared without regard to case; every getter and setter
 * goes through them. The lines fall into three groups: the first line for each name in
 * kConnectionKeys, key-map lines holding "KEYMAP_EX-", and action lines, which are everything
 * else. SetActions and SetKeyMapText replace one group by rebuilding all lines in a fixed order.
 * The SSH password and the PinPort phrase are kept sealed with ProtectSecret and opened with
 * UnprotectSecret. Free helpers check titles, map titles to file names and back, and list the
 * profiles in a folder.
 */
#include "profiles/loomway_setting.h"

#include "platform/host_connection.h"

#include "platform/exe_folder.h"
#include "platform/secret_store.h"
#include "platform/text_file.h"
#include "text/text_case.h"
#include "text/text_helpers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <dirent.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace loomway {

namespace {

// The mark may stand anywhere in a line, not only at its start, for the line to count as a key-map
// line.
constexpr std::string_view kKeyMapMark = "KEYMAP_EX-";
constexpr std::string_view kProfileExtension = ".lwy";

// The connection keys in the order a rebuild writes them. The newer keys come after the older
// ones, so a profile without them is written exactly as before.
constexpr std::array<std::string_view, 21> kConnectionKeys = {
    "PORT",    "ONCONNECT",  "CONNECTMETHOD", "HOST",    "PINPORT",      "VELLIXCHECK", "PROTOCOL",
    "SSHUSER", "SSHKEYFILE", "SSHPASSWORD",   "PRINTTO", "PRINTCOMMAND", "PRINTDEST",   "PRINTFOLDER",
    "LOGMODE", "LOGFILE",    "VT100KEYS",     "CHARSET", "PRINTRAW",     "TERMINAL",    "TERMTYPE"};

// The position of each name is the enum value it stands for: the getters cast the index found, and
// the setters index the array by the enum.
constexpr std::array<std::string_view, 3> kPrintToNames = {"none", "command", "folder"};
constexpr std::array<std::string_view, 3> kLogModeNames = {"off", "text", "raw"};

// The index of value among names, without regard to case; 0 for anything else.
std::size_t NamedChoice(std::string_view value, const std::array<std::string_view, 3> &names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (SameText(value, names[i]))
      return i;
  return 0;
}

// A value that would end its line early cannot be kept in a profile.
std::string_view OneLine(std::string_view what, std::string_view value) {
  // Lines holds one setting per line, so the value is refused with a message for the user rather
  // than stored.
  if (value.find_first_of("\r\n") != std::string_view::npos)
    throw std::runtime_error("The " + std::string(what) + " cannot hold a line break.");
  return value;
}

// The stored names of the character sets, in the order of THostCharSet.
constexpr std::array<std::string_view, 3> kCharSetNames = {"PC", "LATIN1", "UTF8"};

// A line without "=" has no name and so never matches one.
bool LineHasName(std::string_view line, std::string_view name) {
  // Only the text before the first "=" is the name, so a value may itself hold "=":
  // "ONCONNECT=a=b" reads as "a=b". "Host" matches "HOST".
  const std::size_t equals = line.find('=');
  return equals != std::string_view::npos && SameText(line.substr(0, equals), name);
}

// Only the first match counts; Value and SetValue ignore any later line with the same name.
std::vector<std::string>::const_iterator FindName(const std::vector<std::string> &lines,
                                                  std::string_view name) {
  return std::find_if(lines.begin(), lines.end(),
                      [&](const std::string &line) { return LineHasName(line, name); });
}

bool IsKeyMapLine(std::string_view line) {
  return line.find(kKeyMapMark) != std::string_view::npos;
}

// A whole decimal number, blanks around it allowed, that fits an int; anything else gives
// the fallback.
int ToIntDef(std::string_view text, int fallback) {
  // Only spaces are trimmed. Examples: " 22 " gives 22, "22x" and "" give the fallback, and a
  // number too large for an int gives the fallback through from_chars' error.
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  if (first == std::string_view::npos)
    return fallback;
  text = text.substr(first, last - first + 1);
  // std::from_chars takes a leading "-" but not "+", so the "+" is removed here; "+" alone leaves
  // an empty text and gives the fallback.
  if (text.front() == '+')
    text.remove_prefix(1);
  if (text.empty() || !(text.front() == '-' || (text.front() >= '0' && text.front() <= '9')))
    return fallback;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// "2;xyz" gives "2"; a value without ";" is returned whole.
std::string FirstField(std::string_view value) {
  return std::string(value.substr(0, value.find(';')));
}

// The phrase in plain form: the text after the first ";" up to the next ";" or the end. A
// protected value seals everything after the first ";", so the cut is made after opening it.
std::optional<std::string> PlainPhrase(std::string_view value) {
  // A value without ";", such as "1", has an empty phrase. A stored field that is not sealed is
  // returned as it is; a sealed one that cannot be opened gives nullopt. For example,
  // SetPinPort("2;abc;def") seals "abc;def", and opening it here returns "abc".
  const std::size_t first = value.find(';');
  if (first == std::string_view::npos)
    return std::string();
  const std::string stored = GetField(value, ';', 2);
  if (!IsProtectedSecret(stored))
    return stored;
  const std::optional<std::string> plain = UnprotectSecret(stored);
  if (!plain)
    return std::nullopt;
  return plain->substr(0, plain->find(';'));
}

// The constructor never passes an empty folder: it puts ExeFolder() in place of an empty one.
std::string WithTrailingSlash(std::string folder) {
  if (folder.back() != '/')
    folder.push_back('/');
  return folder;
}

} // namespace

// The file is read only when stat finds it. Otherwise Lines stays empty and every getter gives its
// default, for example an empty host.
TLoomwaySetting::TLoomwaySetting(std::string title, std::string folder)
    : Title(std::move(title)), Folder(WithTrailingSlash(folder.empty() ? ExeFolder() : std::move(folder))) {
  struct stat info {};
  if (::stat(FileName().c_str(), &info) == 0)
    LoadFromFile();
}

std::string TLoomwaySetting::FileName() const {
  return Folder + EncodeFileName(Title) + std::string(kProfileExtension);
}

void TLoomwaySetting::LoadFromFile(const std::string &fileName) {
  Lines = SplitLines(ReadFileBytes(fileName.empty() ? FileName() : fileName));
}

void TLoomwaySetting::SaveToFile(const std::string &fileName) const {
  // An explicit file name skips the title check; mode 0600 lets only the owner read and write the
  // file.
  if (fileName.empty() && !IsUsableTitle(Title))
    throw std::runtime_error(UnusableTitleMessage(Title));
  // New profiles are private to the user: their action lines often answer password prompts.
  WriteFileAtomically(fileName.empty() ? FileName() : fileName, JoinLines(Lines), 0600);
}

std::string TLoomwaySetting::Value(std::string_view name) const {
  const auto found = FindName(Lines, name);
  // A missing name and an empty value both read as "".
  return found == Lines.end() ? std::string() : found->substr(found->find('=') + 1);
}

void TLoomwaySetting::SetValue(std::string_view name, std::string_view value) {
  // The const_iterator from FindName is turned into an iterator by its distance from the start.
  const auto found = Lines.begin() + (FindName(Lines, name) - Lines.cbegin());
  // An empty value removes the line instead of writing "NAME=", so empty and missing stay the same
  // thing.
  if (value.empty()) {
    if (found != Lines.end())
      Lines.erase(found);
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  // An existing line is replaced where it stands; a new one goes to the end, after any actions and
  // key map, until a Rebuild moves it to its place.
  if (found != Lines.end())
    *found = std::move(line);
  else
    Lines.push_back(std::move(line));
}

std::string TLoomwaySetting::GetHost() const {
  return Value("HOST");
}
int TLoomwaySetting::GetPort() const {
  // A missing or non-numeric PORT reads as 23.
  return ToIntDef(Value("PORT"), 23);
}
std::string TLoomwaySetting::GetOnConnect() const {
  return Value("ONCONNECT");
}
bool TLoomwaySetting::GetAutoLogin() const {
  // Auto-login is on only when CONNECTMETHOD reads as exactly 1.
  return ToIntDef(Value("CONNECTMETHOD"), 0) == 1;
}
std::string TLoomwaySetting::GetPinPort() const {
  return Value("PINPORT");
}
int TLoomwaySetting::GetPinPortVersion() const {
  // "2;..." gives 2; a missing value or "x;" gives 0.
  return ToIntDef(FirstField(Value("PINPORT")), 0);
}

std::string TLoomwaySetting::GetPinPortPhrase() const {
  return PlainPhrase(Value("PINPORT")).value_or(std::string());
}

// True only for a sealed phrase that this account cannot open; a missing or unsealed phrase counts
// as readable.
bool TLoomwaySetting::PinPortPhraseUnreadable() const {
  return !PlainPhrase(Value("PINPORT")).has_value();
}

TProtocol TLoomwaySetting::GetProtocol() const {
  // Any other PROTOCOL value, or none, means telnet.
  return SameText(Value("PROTOCOL"), "ssh") ? TProtocol::Ssh : TProtocol::Telnet;
}
std::string TLoomwaySetting::GetSshUser() const {
  return Value("SSHUSER");
}
std::string TLoomwaySetting::GetSshKeyFile() const {
  return Value("SSHKEYFILE");
}

std::string TLoomwaySetting::GetSshPassword() const {
  const std::string stored = Value("SSHPASSWORD");
  // A sealed password that cannot be opened reads as empty. HasSshPassword still returns true for
  // it, because it only checks that the line exists.
  return stored.empty() ? stored : UnprotectSecret(stored).value_or(std::string());
}

bool TLoomwaySetting::HasSshPassword() const {
  return !Value("SSHPASSWORD").empty();
}

bool TLoomwaySetting::GetEditorCheck() const {
  const std::string value = Value("VELLIXCHECK");
  // Only a lowercase "y" turns this on; SetEditorCheck writes "y" or "N".
  return !value.empty() && value.front() == 'y';
}

TPrintTo TLoomwaySetting::GetPrintTo() const {
  return static_cast<TPrintTo>(NamedChoice(Value("PRINTTO"), kPrintToNames));
}
std::string TLoomwaySetting::GetPrintCommand() const {
  std::string command = Value("PRINTCOMMAND");
  return command.empty() ? "lp" : command;
}
std::string TLoomwaySetting::GetPrintDestination() const {
  return Value("PRINTDEST");
}
std::string TLoomwaySetting::GetPrintFolder() const {
  return Value("PRINTFOLDER");
}
bool TLoomwaySetting::GetPrintRaw() const {
  const std::string value = Value("PRINTRAW");
  return !value.empty() && (value.front() == 'y' || value.front() == 'Y');
}
TSessionLogMode TLoomwaySetting::GetLogMode() const {
  return static_cast<TSessionLogMode>(NamedChoice(Value("LOGMODE"), kLogModeNames));
}
std::string TLoomwaySetting::GetLogFile() const {
  return Value("LOGFILE");
}
bool TLoomwaySetting::GetVt100Keys() const {
  const std::string value = Value("VT100KEYS");
  // Unlike VELLIXCHECK, an uppercase "Y" counts here too.
  return !value.empty() && (value.front() == 'y' || value.front() == 'Y');
}

THostCharSet TLoomwaySetting::GetCharSet() const {
  const std::string value = Value("CHARSET");
  for (std::size_t i = 0; i < kCharSetNames.size(); ++i)
    if (SameText(value, kCharSetNames[i]))
      return static_cast<THostCharSet>(i);
  // An unknown or missing CHARSET reads as the PC line-drawing set, the index 0 of kCharSetNames.
  return THostCharSet::PcLineDrawing;
}

TTerminalPersonality TLoomwaySetting::GetTerminal() const {
  return PersonalityFromName(Value("TERMINAL")).value_or(TTerminalPersonality::Vt100);
}

std::string TLoomwaySetting::GetTermType() const {
  const std::string value = Value("TERMTYPE");
  // A stored name that is not usable gives the default type of the profile's terminal personality.
  return IsUsableTermType(value) ? value : std::string(DefaultTermType(GetTerminal()));
}

std::vector<bool> TLoomwaySetting::ConnectionKeyLines() const {
  // Only the first line of each connection key is marked. A second "HOST=x" line stays unmarked,
  // so it counts as an action line.
  std::vector<bool> taken(Lines.size(), false);
  for (const std::string_view key : kConnectionKeys)
    if (const auto found = FindName(Lines, key); found != Lines.end())
      taken[static_cast<std::size_t>(found - Lines.begin())] = true;
  return taken;
}

// The indexes come in file order; DeleteAction's index counts within this list.
std::vector<std::size_t> TLoomwaySetting::ActionLineIndexes() const {
  const std::vector<bool> taken = ConnectionKeyLines();
  std::vector<std::size_t> indexes;
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (!taken[i] && !IsKeyMapLine(Lines[i]))
      indexes.push_back(i);
  return indexes;
}

std::string TLoomwaySetting::GetActions() const {
  std::string text;
  for (const std::size_t i : ActionLineIndexes())
    text += Lines[i] + "\r\n";
  return text;
}

std::string TLoomwaySetting::GetKeyMapText() const {
  // A connection key whose value mentions "KEYMAP_EX-" (an on-connect text, say) is that key,
  // not a binding: a rebuild writes it once as the key, and would otherwise copy it again as a
  // binding on every save.
  const std::vector<bool> taken = ConnectionKeyLines();
  std::string text;
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (!taken[i] && IsKeyMapLine(Lines[i]))
      text += Lines[i] + "\r\n";
  return text;
}

void TLoomwaySetting::SetHost(std::string_view text) {
  SetValue("HOST", text);
}
void TLoomwaySetting::SetPort(int number) {
  SetValue("PORT", std::to_string(number));
}
void TLoomwaySetting::SetConnectMethod(int number) {
  SetValue("CONNECTMETHOD", std::to_string(number));
}
void TLoomwaySetting::SetOnConnect(std::string_view text) {
  // Each CR becomes the send-text token "<13>".
  SetValue("ONCONNECT", ReplaceText(text, "\r", "<13>"));
}
void TLoomwaySetting::SetEditorCheck(bool on) {
  SetValue("VELLIXCHECK", on ? "y" : "N");
}

void TLoomwaySetting::SetPrintTo(TPrintTo to) {
  SetValue("PRINTTO", kPrintToNames[static_cast<std::size_t>(to)]);
}
void TLoomwaySetting::SetPrintCommand(std::string_view text) {
  SetValue("PRINTCOMMAND", text);
}
void TLoomwaySetting::SetPrintDestination(std::string_view text) {
  SetValue("PRINTDEST", text);
}
void TLoomwaySetting::SetPrintFolder(std::string_view text) {
  SetValue("PRINTFOLDER", text);
}
void TLoomwaySetting::SetPrintRaw(bool on) {
  SetValue("PRINTRAW", on ? "y" : "n");
}
void TLoomwaySetting::SetLogMode(TSessionLogMode mode) {
  SetValue("LOGMODE", kLogModeNames[static_cast<std::size_t>(mode)]);
}
void TLoomwaySetting::SetLogFile(std::string_view text) {
  SetValue("LOGFILE", text);
}
void TLoomwaySetting::SetProtocol(TProtocol protocol) {
  // Telnet writes an empty value, which removes the line, so a telnet profile holds no PROTOCOL
  // line.
  SetValue("PROTOCOL", protocol == TProtocol::Ssh ? "ssh" : "");
}
void TLoomwaySetting::SetSshUser(std::string_view name) {
  SetValue("SSHUSER", OneLine("SSH user name", name));
}
void TLoomwaySetting::SetSshKeyFile(std::string_view path) {
  SetValue("SSHKEYFILE", OneLine("key file's name", path));
}
void TLoomwaySetting::SetSshPassword(std::string_view password) {
  SetValue("SSHPASSWORD", ProtectSecret(password));
}
void TLoomwaySetting::SetVt100Keys(bool on) {
  SetValue("VT100KEYS", on ? "y" : "N");
}
void TLoomwaySetting::SetCharSet(THostCharSet charSet) {
  SetValue("CHARSET", kCharSetNames[static_cast<std::size_t>(charSet)]);
}
void TLoomwaySetting::SetTerminal(TTerminalPersonality personality) {
  SetValue("TERMINAL", PersonalityName(personality));
}
void TLoomwaySetting::SetTermType(std::string_view name) {
  // An empty name is allowed and removes the line; GetTermType then gives the terminal's default.
  if (!name.empty() && !IsUsableTermType(name))
    throw std::runtime_error("A terminal type takes 1 to " + std::to_string(kMaxTermType) +
                             " printable characters without blanks.");
  SetValue("TERMTYPE", name);
}

void TLoomwaySetting::SetPinPort(std::string_view text) {
  if (text.empty()) {
    // An empty text removes the PINPORT line.
    SetValue("PINPORT", {});
    return;
  }
  const std::size_t first = text.find(';');
  // A text without ";", or a version that is not a number from 0 to 2, is ignored, and the old
  // value stays.
  if (first == std::string_view::npos)
    return;
  const int version = ToIntDef(text.substr(0, first), -1);
  if (version < 0 || version > 2)
    return;
  // Everything after the first ";" is sealed, so no part of what the user typed as the phrase
  // stays in the clear, even past a second ";" that ends the phrase when it is read.
  const std::string stored = std::string(text.substr(0, first + 1)) + ProtectSecret(text.substr(first + 1));
  SetValue("PINPORT", stored);
}

void TLoomwaySetting::SetAction(std::string_view expect, std::string_view send) {
  SetValue(expect, send);
}

// An index outside the action lines changes nothing.
void TLoomwaySetting::DeleteAction(int index) {
  const std::vector<std::size_t> indexes = ActionLineIndexes();
  if (index < 0 || static_cast<std::size_t>(index) >= indexes.size())
    return;
  Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(indexes[static_cast<std::size_t>(index)]));
}

// A text without any "=" counts as no actions, so "guest" or a lone CR LF drops every action line.
// The key map is read before Rebuild replaces Lines, so it is kept.
void TLoomwaySetting::SetActions(std::string_view text) {
  std::vector<std::string> actions;
  if (text.find('=') != std::string_view::npos)
    actions = SplitLines(text);
  Rebuild(actions, SplitLines(GetKeyMapText()));
}

void TLoomwaySetting::SetKeyMapText(std::string_view text) {
  // The actions are read before the rebuild; here the key-map lines are written before them.
  Rebuild(SplitLines(text), SplitLines(GetActions()));
}

// Writes each connection key that has a value, in kConnectionKeys order, then the lines of first
// and of second. Empty lines and a bare "=" are dropped.
void TLoomwaySetting::Rebuild(const std::vector<std::string> &first, const std::vector<std::string> &second) {
  std::vector<std::string> lines;
  for (const std::string_view key : kConnectionKeys) {
    // PORT is always written, normalised through GetPort: a missing port becomes "PORT=23" and "
    // 22" becomes "22".
    const std::string value = key == "PORT" ? std::to_string(GetPort()) : Value(key);
    if (!value.empty())
      lines.push_back(std::string(key) + "=" + value);
  }
  for (const auto *section : {&first, &second})
    for (const std::string &line : *section)
      if (!line.empty() && line != "=")
        lines.push_back(line);
  Lines = std::move(lines);
}

bool IsUsableTermType(std::string_view name) {
  return IsTerminalTypeName(name);
}

bool IsUsableTitle(std::string_view title) {
  // A title needs one character other than "." and blank: "", "." and " . " are refused, while
  // "a." is accepted.
  return title.find_first_not_of(". ") != std::string_view::npos;
}

std::string UnusableTitleMessage(std::string_view title) {
  return "The title \"" + std::string(title) +
         "\" cannot be saved: a connection needs a title that is not empty and not made only of dots "
         "and blanks.";
}

std::string EncodeFileName(std::string_view title) {
  static constexpr std::string_view kUnsafe = "\\/:*?\"<>|";
  // The test passes every character except the nine in kUnsafe, and only those nine are handed to
  // PercentEncode for encoding.
  return PercentEncode(title, [](char c) { return kUnsafe.find(c) == std::string_view::npos; });
}

std::string DecodeFileName(std::string_view name) {
  // A hex digit of either case gives its value; any other character gives -1.
  const auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    c = LowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string title;
  title.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // "%41" decodes to "A". A "%" without two hex digits after it, or "%00", is kept as it is.
    if (name[i] == '%' && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
      const int value = hexValue(name[i + 1]) * 16 + hexValue(name[i + 2]);
      if (value >= 1) {
        title.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
    }
    title.push_back(name[i]);
  }
  return title;
}

std::span<const std::string_view> ConnectionKeyNames() {
  // The span refers to the static array, so it stays valid for the whole run.
  return kConnectionKeys;
}

// Returns the titles, each ending in CR LF; ".LWY" matches as well. A folder that cannot be opened
// gives an empty text.
std::string ListProfiles(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent *entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.size() < kProfileExtension.size() ||
          !SameText(name.substr(name.size() - kProfileExtension.size()), kProfileExtension))
        continue;
      // Folders are no profiles even when named like one; links to files are.
      struct stat info {};
      const std::string path =
          (folder.empty() || folder.back() == '/' ? folder : folder + "/") + std::string(name);
      // stat follows links, so a link counts when it points to a regular file.
      if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        names.emplace_back(name);
    }
    ::closedir(dir);
  }
  // Ordered by title, so "Demo host" comes before "Demo host (SSH)" whose file name sorts first.
  std::vector<std::string> titles;
  // A file whose decoded title is not usable is left out, for example one named ".lwy", whose
  // title is empty.
  for (const std::string &name : names)
    if (std::string title =
            DecodeFileName(std::string_view(name).substr(0, name.size() - kProfileExtension.size()));
        IsUsableTitle(title))
      titles.push_back(std::move(title));
  std::sort(titles.begin(), titles.end(), [](const std::string &a, const std::string &b) {
    const auto lower = [](std::string s) {
      std::transform(s.begin(), s.end(), s.begin(), LowerAscii);
      return s;
    };
    const std::string la = lower(a);
    const std::string lb = lower(b);
    // Titles are ordered without regard to ASCII case; titles that differ only in case fall back
    // to byte order, so "Demo" comes before "demo".
    return la != lb ? la < lb : a < b;
  });
  std::string text;
  for (const std::string &title : titles)
    text += title + "\r\n";
  return text;
}

} // namespace loomway
