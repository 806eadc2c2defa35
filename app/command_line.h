// What the program's command line asks for: help, the version, a profile to connect with, a
// host named by a URL, or nothing (the window alone). The options are read by the program entry;
// the decisions are here so that tests can go through every case without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/loomway_setting.h"

namespace loomway {

class TLoomwaySession;

// A host named by "scheme://[user@]host[:port][/]".
struct THostUrl {
  std::string Scheme; // lower case: "telnet" or "ssh"
  std::string User;   // empty when none is given
  std::string Host;   // an IPv6 address without its brackets
  int Port = 0;       // the scheme's own port when none is given
};

// Parses the URL. Known schemes are telnet (port 23, no user) and ssh (port 22); a path other
// than "/", a query, a password and characters a host name cannot hold are refused. On failure
// returns nothing and sets `error` to the reason.
std::optional<THostUrl> ParseHostUrl(std::string_view text, std::string &error);
// The URL's short form: "telnet://host", with ":port" when it is not the scheme's own and the
// user before the host when there is one (percent-encoded where it holds a character the URL
// would read otherwise), so the text parses back to the same host, port and user.
std::string HostUrlText(const THostUrl &url);
// True when the argument is meant as a URL ("letters://..."), not as a profile title.
bool LooksLikeUrl(std::string_view argument);

// What the option parser found.
struct TCommandLine {
  bool Help = false;
  bool Version = false;
  std::string Error;                  // the parser's complaint (an unknown option); empty if none
  std::string SettingsOf;             // --settings-of: the profile whose settings a URL uses
  std::vector<std::string> Arguments; // the positional arguments
};

enum class TStartAction {
  ShowHelp,       // print the help and end with status 0
  ShowVersion,    // print Output and end with status 0
  Refuse,         // print Error on standard error and end with status 2, no window
  OpenWindow,     // the window as it starts without arguments
  ConnectProfile, // the window, with Profile chosen in "Remote Host:" and "&Go" pressed
  ConnectUrl,     // the window, connected to Url with a profile that is never saved
};

struct TStartDecision {
  TStartAction Action = TStartAction::OpenWindow;
  std::string Output;
  std::string Error;
  std::string Profile;
  THostUrl Url;
  std::string SettingsOf; // for ConnectUrl: the saved profile whose settings it takes; empty for none
};

inline constexpr int kUsageExitStatus = 2;

// Decides what the command line asks for. `exeFolder` gives the folder that holds the profiles;
// it is asked only when an argument names a profile.
TStartDecision DecideStart(const TCommandLine &line, const std::function<std::string()> &exeFolder);

// The character set of the user's locale: UTF-8 under a UTF-8 locale, else Latin-1.
THostCharSet LocaleCharSet();
// A profile for a host named by a URL: titled with the URL's short form, holding only its host,
// port, the settings of a new profile (VT100 keys on, the locale's character set) and, for
// ssh://, the protocol and user (never anything a file of that name may hold), never saved.
// With `settingsOf`, the settings are that saved profile's instead: its keys and key map, its
// character set and terminal, its printing and log, never where it connects or how it logs in
// (no auto-login pairs, PinPort phrase, password or on-connect text go to another host).
TLoomwaySetting UrlProfile(const THostUrl &url, const std::string &folder,
                           const std::string &settingsOf = {});
// Makes it the session's current profile, with its key bindings.
void UseUrlProfile(TLoomwaySession &session, const THostUrl &url, const std::string &settingsOf = {});

} // namespace loomway
