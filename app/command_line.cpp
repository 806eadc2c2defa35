/*
 * Turns the parsed command line into one start decision, and builds the unsaved profile that a URL
 * connects with. DecideStart checks the parser's error, then help, then version, and then takes at
 * most one argument. An argument that LooksLikeUrl goes through ParseHostUrl; any other argument
 * must match a saved profile title in the folder that exeFolder gives. HostUrlText writes a parsed
 * URL back out so that it parses to the same scheme, user, host and port, and UrlProfile titles
 * its profile with that text. UseUrlProfile makes that profile the session's current one and loads
 * its key map.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/session.h"
#include "app/version.h"
#include "keymap/key_notation.h"
#include "text/text_case.h"
#include "text/text_helpers.h"

namespace loomway {

namespace {

// std::isalpha takes an int that must fit an unsigned char, so the cast keeps a byte above 127
// from reaching it as a negative value.
bool IsAlpha(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Any scheme other than "ssh" gets 23, but ParseHostUrl lets only telnet and ssh through, so 23 is
// telnet's port.
int DefaultPort(std::string_view scheme) {
  return scheme == "ssh" ? 22 : 23;
}

// Letters, digits, "-", "." and "_": what a DNS name or an IPv4 address holds.
bool IsHostName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_';
  });
}

// Only the characters are checked, not how the groups are arranged. "::1" and "fe80::1" pass, and
// "host" fails because it has no ':'.
bool IsIpv6Address(std::string_view address) {
  return address.find(':') != std::string_view::npos &&
         std::all_of(address.begin(), address.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
         });
}

// "%XX" decoded; nothing when an escape is broken or the result holds a control character.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Trace for "a%7Eb": at i=1 the two hex digits give 0x7E, i moves on to 3, and the loop
    // continues at 'b'. A '%' in either of the last two places fails the bounds test.
    if (c == '%') {
      if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        return std::nullopt;
      c = static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    }
    // The test runs on the decoded byte too, so "%0A" is refused just like a raw control byte.
    // Bytes from 0x80 upward pass.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// The user name as a URL holds it: what the parser would take for a separator, an escape, a
// space or a byte outside ASCII goes as "%XX", so the text parses back to the same name.
std::string EscapeUser(std::string_view name) {
  // Only the characters listed here stay as they are. '@', ':', ';', '%', '/' and every byte above
  // 0x7F are encoded, because ParseHostUrl would read them as a separator or an escape.
  return PercentEncode(name, [](char c) {
    return IsAlpha(c) || IsDigit(c) || std::string_view("-._~!$&'()*+,=").find(c) != std::string_view::npos;
  });
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Every refusal gets the same prefix and the same hint line, so the message reads the same whether
// the parser, the URL or the profile lookup failed.
TStartDecision Refuse(std::string message) {
  TStartDecision decision;
  decision.Action = TStartAction::Refuse;
  decision.Error = "loomway: " + std::move(message) + "\nTry 'loomway --help' for more information.\n";
  return decision;
}

} // namespace

bool LooksLikeUrl(std::string_view argument) {
  const std::size_t colon = argument.find("://");
  return colon != std::string_view::npos && colon > 0 && IsAlpha(argument[0]) &&
         std::all_of(argument.begin(), argument.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.'; });
}

std::optional<THostUrl> ParseHostUrl(std::string_view text, std::string &error) {
  if (!LooksLikeUrl(text)) {
    error = "not a URL";
    return std::nullopt;
  }
  THostUrl url;
  // LooksLikeUrl has already proved that "://" exists past index 0.
  const std::size_t colon = text.find("://");
  url.Scheme = LowerText(text.substr(0, colon));
  if (url.Scheme != "telnet" && url.Scheme != "ssh") {
    error = "unknown kind of URL " + Quoted(url.Scheme + "://") + " (telnet:// and ssh:// are understood)";
    return std::nullopt;
  }
  std::string_view rest = text.substr(colon + 3);
  // Only an empty path or "/" may follow the host.
  const std::size_t pathStart = rest.find_first_of("/?#");
  if (pathStart != std::string_view::npos) {
    if (rest.substr(pathStart) != "/") {
      error = "a URL here names a host and nothing more (no path, query or fragment)";
      return std::nullopt;
    }
    rest = rest.substr(0, pathStart);
  }
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = rest.substr(0, at);
    rest = rest.substr(at + 1);
    if (url.Scheme == "telnet") {
      error = "a telnet URL names no user (auto-login answers the host's prompts)";
      return std::nullopt;
    }
    // This runs before unescaping, so only a literal ':' or ';' is refused; "%3A" decodes into the
    // name.
    if (user.find_first_of(":;") != std::string_view::npos) {
      error = "a password or other parameters do not belong in the URL";
      return std::nullopt;
    }
    const std::optional<std::string> name = Unescape(user);
    if (!name || name->empty()) {
      error = "the user name is empty or not valid";
      return std::nullopt;
    }
    url.User = *name;
  }
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || !IsIpv6Address(rest.substr(1, close - 1))) {
      error = "the IPv6 address in brackets is not valid";
      return std::nullopt;
    }
    url.Host = std::string(rest.substr(1, close - 1));
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      error = "only a port may follow the IPv6 address";
      return std::nullopt;
    }
    if (!rest.empty())
      port = rest.substr(1);
  } else {
    // Without brackets, the last ':' starts the port, and any colon left in the host then fails
    // IsHostName, so an unbracketed IPv6 address is refused. "h:" leaves an empty port, and the
    // default port stays.
    const std::size_t portColon = rest.rfind(':');
    url.Host = std::string(rest.substr(0, portColon));
    if (portColon != std::string_view::npos)
      port = rest.substr(portColon + 1);
    if (url.Host.empty()) {
      error = "the URL names no host";
      return std::nullopt;
    }
    if (!IsHostName(url.Host)) {
      error = "the host name holds characters a host name cannot have";
      return std::nullopt;
    }
  }
  url.Port = DefaultPort(url.Scheme);
  if (!port.empty()) {
    int number = 0;
    for (const char c : port) {
      // Trace for "2222": the digits build 2, 22, 222, 2222. Once the number passes 65535, or on
      // any non-digit, it becomes 65536 and stays there, because the guard fails for every later
      // character; so "700000" reaches 70000, then 65536, and int never overflows. "0" stays 0 and
      // fails the lower bound.
      number = IsDigit(c) && number <= 65535 ? number * 10 + (c - '0') : 65536;
    }
    if (number < 1 || number > 65535) {
      error = "the port must be a number from 1 to 65535";
      return std::nullopt;
    }
    url.Port = number;
  }
  return url;
}

std::string HostUrlText(const THostUrl &url) {
  std::string text = url.Scheme + "://";
  if (!url.User.empty())
    text += EscapeUser(url.User) + "@";
  text += url.Host.find(':') != std::string::npos ? "[" + url.Host + "]" : url.Host;
  if (url.Port != DefaultPort(url.Scheme))
    text += ":" + std::to_string(url.Port);
  return text;
}

namespace {

// A line break is put before the list and around the title, so only a whole entry matches: title
// "a" is not found inside "ab". The title must be followed by "\r\n" in the list, and an empty
// title is always refused.
bool HasProfile(const std::string &folder, const std::string &title) {
  return !title.empty() && ("\r\n" + ListProfiles(folder)).find("\r\n" + title + "\r\n") != std::string::npos;
}

} // namespace

// A parser error wins over --help and --version, and those two win over any argument.
TStartDecision DecideStart(const TCommandLine &line, const std::function<std::string()> &exeFolder) {
  if (!line.Error.empty())
    return Refuse(line.Error);
  TStartDecision decision;
  if (line.Help) {
    decision.Action = TStartAction::ShowHelp;
    return decision;
  }
  if (line.Version) {
    decision.Action = TStartAction::ShowVersion;
    decision.Output = std::string("loomway ") + kLoomwayVersion + "\n";
    return decision;
  }
  // With no argument the window opens alone, unless --settings-of was given, since it would have
  // nothing to apply to.
  if (line.Arguments.empty()) {
    if (!line.SettingsOf.empty())
      return Refuse("--settings-of needs a telnet:// or ssh:// URL to connect to");
    return decision;
  }
  if (line.Arguments.size() > 1)
    return Refuse("give one profile or one URL, not " + std::to_string(line.Arguments.size()) + " arguments");
  const std::string &argument = line.Arguments.front();
  // The URL test comes first, so a profile whose title looks like a URL cannot be chosen by that
  // title.
  if (LooksLikeUrl(argument)) {
    std::string error;
    const std::optional<THostUrl> url = ParseHostUrl(argument, error);
    if (!url)
      return Refuse(argument + ": " + error);
    decision.Action = TStartAction::ConnectUrl;
    decision.Url = *url;
    if (!line.SettingsOf.empty()) {
      // exeFolder is called only on this path and on the profile path, so help, version and a URL
      // without --settings-of never touch the profile folder.
      const std::string folder = exeFolder();
      if (!HasProfile(folder, line.SettingsOf))
        return Refuse("no profile named " + Quoted(line.SettingsOf) + " in " + folder);
      decision.SettingsOf = line.SettingsOf;
    }
    return decision;
  }
  if (!line.SettingsOf.empty())
    return Refuse("--settings-of goes with a URL, not with a profile");
  const std::string folder = exeFolder();
  if (!HasProfile(folder, argument))
    return Refuse("no profile named " + Quoted(argument) + " in " + folder);
  decision.Action = TStartAction::ConnectProfile;
  decision.Profile = argument;
  return decision;
}

THostCharSet LocaleCharSet() {
  // The variable the C library takes the character type from: LC_ALL, else LC_CTYPE, else LANG.
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
      continue;
    const std::string locale = LowerText(value);
    // The value is compared after LowerText, so "en_US.UTF-8" and "C.utf8" both give UTF-8. The
    // first non-empty variable decides even when it is not UTF-8: "C" gives Latin-1 without
    // looking at the later variables.
    const bool utf8 = locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
    return utf8 ? THostCharSet::Utf8 : THostCharSet::Latin1;
  }
  return THostCharSet::Latin1;
}

TLoomwaySetting UrlProfile(const THostUrl &url, const std::string &folder, const std::string &settingsOf) {
  TLoomwaySetting profile(HostUrlText(url), folder);
  profile.Lines.clear();
  profile.SetHost(url.Host);
  profile.SetPort(url.Port);
  if (settingsOf.empty()) {
    // As a new profile: the terminal's keys on, and the text the user's locale speaks.
    profile.SetVt100Keys(true);
    profile.SetCharSet(LocaleCharSet());
  } else {
    // What the profile says of the terminal, printing and logs; nothing of where it connects or
    // the secrets it logs in with.
    const TLoomwaySetting settings(settingsOf, folder);
    // A name is copied only when its value is non-empty, so an empty value in the saved profile
    // leaves the new profile as it was.
    for (const std::string_view name :
         {"VT100KEYS", "CHARSET", "TERMINAL", "TERMTYPE", "VELLIXCHECK", "PRINTTO", "PRINTCOMMAND",
          "PRINTDEST", "PRINTFOLDER", "PRINTRAW", "LOGMODE", "LOGFILE"})
      if (const std::string value = settings.Value(name); !value.empty())
        profile.SetValue(name, value);
    profile.SetKeyMapText(settings.GetKeyMapText());
    // The key file is copied for ssh only; a telnet URL takes none.
    if (url.Scheme == "ssh")
      profile.SetSshKeyFile(settings.GetSshKeyFile());
  }
  // Protocol and user come from the URL alone, after all the copied settings, so settingsOf cannot
  // change them. A telnet URL sets neither.
  if (url.Scheme == "ssh") {
    profile.SetProtocol(TProtocol::Ssh);
    profile.SetSshUser(url.User);
  }
  return profile;
}

void UseUrlProfile(TLoomwaySession &session, const THostUrl &url, const std::string &settingsOf) {
  session.CurrentProfile = std::make_unique<TLoomwaySetting>(UrlProfile(url, session.ExeFolder, settingsOf));
  // This must follow the assignment, because it reads the key map from the profile that was just
  // installed.
  LoadKeyMapText(session.KeyMapTable, session.CurrentProfile->GetKeyMapText());
}

} // namespace loomway
