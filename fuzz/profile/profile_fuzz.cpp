// Any bytes as a profile file: reading never fails, a save reads back as the same lines, and
// every setter given what its getter read leaves every getter as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <strings.h>

#include "fuzz/common/fuzz_check.h"
#include "fuzz/common/fuzz_folder.h"
#include "platform/secret_store.h"
#include "platform/text_file.h"
#include "profiles/loomway_setting.h"

namespace {

using loomway::fuzzing::Check;

using namespace loomway;

// What the getters read, all at once.
struct Read {
  std::string Host, OnConnect, Phrase, Actions, KeyMap;
  int Port, Version;
  bool AutoLogin, EditorCheck, Unreadable;
  TProtocol Protocol;
  std::string SshUser, SshKeyFile, SshPassword;
  bool HasSshPassword, Vt100Keys;
  THostCharSet CharSet;
  TPrintTo PrintTo;
  std::string PrintCommand, PrintDestination, PrintFolder;
  TSessionLogMode LogMode;
  std::string LogFile;
  bool PrintRaw;
  bool operator==(const Read &) const = default;
};

Read ReadAll(const TLoomwaySetting &p) {
  return {p.GetHost(),           p.GetOnConnect(),
          p.GetPinPortPhrase(),  p.GetActions(),
          p.GetKeyMapText(),     p.GetPort(),
          p.GetPinPortVersion(), p.GetAutoLogin(),
          p.GetEditorCheck(),    p.PinPortPhraseUnreadable(),
          p.GetProtocol(),       p.GetSshUser(),
          p.GetSshKeyFile(),     p.GetSshPassword(),
          p.HasSshPassword(),    p.GetVt100Keys(),
          p.GetCharSet(),        p.GetPrintTo(),
          p.GetPrintCommand(),   p.GetPrintDestination(),
          p.GetPrintFolder(),    p.GetLogMode(),
          p.GetLogFile(),        p.GetPrintRaw()};
}

// A name given twice: clearing the first line (a setter given an empty value does) uncovers
// the second, as the profile format has it.
bool NamesAKeyTwice(const TLoomwaySetting &p) {
  for (const std::string_view key : ConnectionKeyNames()) {
    int count = 0;
    for (const std::string &line : p.Lines) {
      const std::size_t equals = line.find('=');
      if (equals != std::string::npos && equals == key.size() &&
          strncasecmp(line.c_str(), key.data(), equals) == 0)
        ++count;
    }
    if (count > 1)
      return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const auto &folder = fuzzing::FuzzFolder();
  static const bool keyed = [&] {
    SetSecretKeyFile(folder / "secret.key");
    return true;
  }();
  (void)keyed;
  const std::string file = folder / "Fuzz.lwy";
  if (std::FILE *out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(bytes, 1, size, out);
    std::fclose(out);
  }

  TLoomwaySetting profile("Fuzz", folder.Path());
  const Read before = ReadAll(profile);

  // A save reads back line for line.
  const std::string copy = folder / "Copy.lwy";
  profile.SaveToFile(copy);
  TLoomwaySetting reread("Copy", folder.Path());
  Check(reread.Lines == profile.Lines);

  if (NamesAKeyTwice(profile))
    return 0;
  // Each setter given its getter's value changes nothing that a getter reads.
  profile.SetHost(before.Host);
  profile.SetOnConnect(before.OnConnect);
  profile.SetEditorCheck(before.EditorCheck);
  if (!profile.Value("PORT").empty())
    profile.SetPort(before.Port);
  if (!before.Unreadable && before.Version >= 0 && before.Version <= 2 && !profile.GetPinPort().empty())
    profile.SetPinPort(std::to_string(before.Version) + ";" + before.Phrase);
  profile.SetProtocol(before.Protocol);
  profile.SetSshUser(before.SshUser);
  profile.SetSshKeyFile(before.SshKeyFile);
  // A password sealed with another user's key reads as none; setting that would forget it.
  if (!before.HasSshPassword || !before.SshPassword.empty())
    profile.SetSshPassword(before.SshPassword);
  profile.SetVt100Keys(before.Vt100Keys);
  profile.SetCharSet(before.CharSet);
  profile.SetPrintTo(before.PrintTo);
  profile.SetPrintCommand(before.PrintCommand);
  profile.SetPrintDestination(before.PrintDestination);
  profile.SetPrintFolder(before.PrintFolder);
  profile.SetLogMode(before.LogMode);
  profile.SetLogFile(before.LogFile);
  profile.SetPrintRaw(before.PrintRaw);
  Check(ReadAll(profile) == before);

  // Rebuilding the lines from the actions and key bindings keeps every value the getters read,
  // less the lines that bind nothing (empty lines, a lone "=", and all of them when no line
  // has an "=").
  profile.SetKeyMapText(profile.GetKeyMapText());
  profile.SetActions(profile.GetActions());
  const Read rebuilt = ReadAll(profile);
  Check(rebuilt.Host == before.Host && rebuilt.OnConnect == before.OnConnect && rebuilt.Port == before.Port &&
        rebuilt.KeyMap == before.KeyMap && rebuilt.Version == before.Version &&
        rebuilt.Phrase == before.Phrase && rebuilt.AutoLogin == before.AutoLogin &&
        rebuilt.EditorCheck == before.EditorCheck && rebuilt.Protocol == before.Protocol &&
        rebuilt.SshUser == before.SshUser && rebuilt.SshKeyFile == before.SshKeyFile &&
        rebuilt.SshPassword == before.SshPassword && rebuilt.Vt100Keys == before.Vt100Keys &&
        rebuilt.CharSet == before.CharSet && rebuilt.PrintTo == before.PrintTo &&
        rebuilt.PrintCommand == before.PrintCommand && rebuilt.PrintDestination == before.PrintDestination &&
        rebuilt.PrintFolder == before.PrintFolder && rebuilt.LogMode == before.LogMode &&
        rebuilt.LogFile == before.LogFile);
  std::string actions;
  for (const std::string &line : SplitLines(before.Actions))
    if (!line.empty() && line != "=")
      actions += line + "\r\n";
  if (actions.find('=') == std::string::npos)
    actions.clear(); // action text without any "=" holds no action
  Check(rebuilt.Actions == actions);
  return 0;
}
