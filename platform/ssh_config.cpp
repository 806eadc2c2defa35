/*
 * Reads OpenSSH client configuration files and settles the settings for one host, much as `ssh`
 * reads them. ReadSshConfig feeds each file to a single TConfigReader, which walks the lines: Host
 * and Match lines switch whether the following lines apply, Include lines read more files through
 * glob, and each applying setting goes to Take, where the first value for a keyword wins. One
 * reader spans all the files, so the file count, the chain of files being read, the keywords
 * already reported and the values already settled carry from file to file. Keywords the client
 * does not follow are collected with their file and line for TSshUnfollowed::Message.
 * ExpandSshTokens expands the remaining % tokens once the host is known.
 */
#include "platform/ssh_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

#include <glob.h>
#include <sys/stat.h>

#include "platform/text_file.h"

namespace loomway {

namespace {

// OpenSSH's depth; the count of files bounds what a configuration can cost whatever its shape.
constexpr int kMaxIncludeDepth = 16;
// Counted across all files of one ReadSshConfig call; a missing file returns before it is counted.
constexpr int kMaxConfigFiles = 1000;
// IdentityFile lines beyond this many are dropped without a message.
constexpr std::size_t kMaxIdentityFiles = 100;

// Keywords that change where or how the connection goes and that the client does not follow,
// each with the values that ask for what the client does anyway (not reported). Reported by
// name, once; the route keywords stop the connection.
struct TUnfollowedKeyword {
  std::string_view Keyword;
  std::string_view Harmless; // values separated by blanks
  bool Route = false;
};
// The "off" spellings: a forwarding or option set to one of these asks for nothing the client
// would have to do.
constexpr std::string_view kOff = "no none";
// An empty Harmless matches no value, so any value of that keyword is reported. Only ProxyJump and
// ProxyCommand are routes.
constexpr TUnfollowedKeyword kUnfollowedKeywords[] = {
    {"ProxyJump", "none", true},
    {"ProxyCommand", "none", true},
    {"LocalForward", ""},
    {"RemoteForward", ""},
    {"DynamicForward", ""},
    {"ForwardAgent", kOff},
    {"ForwardX11", kOff},
    {"ForwardX11Trusted", kOff},
    {"Tunnel", kOff},
    {"TunnelDevice", ""},
    {"CertificateFile", "none"},
    {"HostKeyAlgorithms", ""},
    {"KexAlgorithms", ""},
    {"Ciphers", ""},
    {"MACs", ""},
    {"PubkeyAcceptedAlgorithms", ""},
    {"PubkeyAcceptedKeyTypes", ""},
    {"HostbasedAcceptedAlgorithms", ""},
    {"CASignatureAlgorithms", ""},
    {"ConnectTimeout", "none"},
    {"ServerAliveInterval", "0"},
    {"StrictHostKeyChecking", "ask"},
    {"CheckHostIP", kOff},
    {"GlobalKnownHostsFile", ""},
    {"KnownHostsCommand", "none"},
    {"RevokedHostKeys", "none"},
    {"VerifyHostKeyDNS", kOff},
    {"UpdateHostKeys", kOff},
    {"BindAddress", ""},
    {"BindInterface", ""},
    {"AddressFamily", "any"},
    {"ConnectionAttempts", "1"},
    {"CanonicalizeHostname", kOff},
    {"PreferredAuthentications", ""},
    {"PubkeyAuthentication", "yes"},
    {"PasswordAuthentication", "yes"},
    {"KbdInteractiveAuthentication", "yes"},
    {"ChallengeResponseAuthentication", "yes"},
    {"HostbasedAuthentication", kOff},
    {"NumberOfPasswordPrompts", "3"},
    {"RemoteCommand", "none"},
    {"RequestTTY", "yes force auto"},
    {"SessionType", "default"},
    {"ControlMaster", kOff},
    {"ControlPath", "none"},
    {"ControlPersist", kOff},
    {"LocalCommand", ""},
    {"PermitLocalCommand", kOff},
    {"Compression", kOff},
    {"RekeyLimit", "default"},
    {"ExitOnForwardFailure", kOff},
    {"GatewayPorts", kOff},
    {"ClearAllForwardings", kOff},
    {"StdinNull", kOff},
    {"ForkAfterAuthentication", kOff},
    {"SecurityKeyProvider", ""},
    {"PKCS11Provider", "none"},
};

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Whether `value` is one of the blank-separated words of `words`, letter case aside.
bool IsOneOf(std::string_view value, std::string_view words) {
  // Example: with words "no none", the first pass compares against "no" (end 2), the second
  // against "none" (end 7, the size), and start 8 ends the loop.
  for (std::size_t start = 0; start < words.size();) {
    const std::size_t end = std::min(words.find(' ', start), words.size());
    if (SameWord(value, words.substr(start, end - start)))
      return true;
    start = end + 1;
  }
  return false;
}

// The words of a line: blanks separate them, double quotes keep blanks inside one, and the
// first word may end at "=" ("Port=22").
std::vector<std::string> Words(std::string_view line) {
  // "Port=22" and "Port = 22" both give {"Port", "22"}: the first word stops at '=', and blanks or
  // '=' are skipped while exactly one word is taken. An '=' inside any later word is kept. A quote
  // left open takes the rest of the line.
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || (words.size() == 1 && line[i] == '=')))
      ++i;
    if (i >= line.size())
      break;
    std::string word;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      word = std::string(
          line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && !(words.empty() && line[i] == '='))
        word.push_back(line[i++]);
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Any value other than yes or true, in any letter case, counts as no.
bool YesValue(std::string_view value) {
  return SameWord(value, "yes") || SameWord(value, "true");
}

class TConfigReader {
public:
  TConfigReader(std::string_view host, const TSshConfigContext &context, const std::atomic<bool> *stop)
      : host_(host), context_(context), stop_(stop) {}

  // includeBase is the folder of the top-level file, passed down unchanged; depth is 0 for a
  // top-level file and grows by one per Include.
  void ReadFile(const std::string &path, const std::string &includeBase, int depth) {
    if (stop_ && *stop_)
      throw std::runtime_error("The SSH configuration was not read to its end: the connect was given up.");
    struct stat info {};
    const bool found = ::stat(path.c_str(), &info) == 0;
    // A file that does not exist is no error, so an absent ~/.ssh/config or an Include of a
    // missing file reads nothing. Any other stat failure still goes on to read the file, and the
    // read reports its error.
    if (!found && errno == ENOENT)
      return;
    const auto refuse = [&path](const std::string &why) {
      throw std::runtime_error("Cannot read the SSH configuration: \"" + path + "\" " + why + ".");
    };
    // As `ssh` refuses them, a configuration that includes too deeply or too much is an error,
    // not something read in part; a file that includes itself (at any remove) is refused at
    // once instead of repeating until the depth runs out.
    if (depth > kMaxIncludeDepth)
      refuse("is included too deeply (Too many recursive configuration includes)");
    if (++files_ > kMaxConfigFiles)
      refuse("is one file too many: a configuration may read " + std::to_string(kMaxConfigFiles) +
             " files at most");
    if (found) {
      // Device and inode identify the file whatever path reached it, so a link or relative path
      // back to a file still being read is caught. reading_ holds only the current chain: the same
      // file included twice in turn is read twice.
      const TFileId id{info.st_dev, info.st_ino};
      if (std::find(reading_.begin(), reading_.end(), id) != reading_.end())
        refuse("includes itself (Too many recursive configuration includes)");
      reading_.push_back(id);
    }
    std::string text;
    try {
      text = ReadFileBytes(path);
    } catch (const std::exception &error) {
      throw std::runtime_error(std::string("Cannot read the SSH configuration: ") + error.what());
    }
    // Every file starts outside any block, as OpenSSH reads an included file.
    bool active = true;
    int lineNumber = 0;
    for (const std::string &line : SplitLines(text)) {
      ++lineNumber;
      // Kept in where_ so that Unfollowed can say where a keyword was found.
      where_ = Shown(path) + " line " + std::to_string(lineNumber);
      const std::vector<std::string> words = Words(line);
      // Blank lines and lines whose first word begins with '#' are skipped; a first word can be
      // empty when it was written as "".
      if (words.empty() || words[0].empty() || words[0].front() == '#')
        continue;
      const std::string &keyword = words[0];
      const std::vector<std::string> args(words.begin() + 1, words.end());
      if (SameWord(keyword, "Host")) {
        // Host replaces the state whatever it was; a matching negated pattern makes
        // MatchSshPatternList return -1, and a Host line with no patterns returns 0, so both leave
        // the block inactive.
        active = MatchSshPatternList(host_, args) > 0;
      } else if (SameWord(keyword, "Match")) {
        active = MatchBlock(args);
      } else if (active && SameWord(keyword, "Include")) {
        for (const std::string &pattern : args)
          Include(Expand(pattern), includeBase, depth);
      } else if (active && !args.empty()) {
        Take(keyword, args);
      }
    }
    if (found)
      reading_.pop_back();
  }

  // With no HostName line, the host is reached by the name the user gave.
  TSshHostConfig Result() {
    if (config_.HostName.empty())
      config_.HostName = host_;
    return config_;
  }

private:
  void Include(const std::string &pattern, const std::string &includeBase, int depth) {
    const std::string full = !pattern.empty() && pattern.front() == '/' ? pattern : includeBase + pattern;
    glob_t found{};
    if (glob(full.c_str(), 0, nullptr, &found) == 0) {
      // The paths are copied and the glob result freed before reading, so a throw from a nested
      // read leaves nothing allocated. A pattern that matches nothing reads nothing and is no
      // error.
      std::vector<std::string> paths(found.gl_pathv, found.gl_pathv + found.gl_pathc);
      globfree(&found);
      for (const std::string &path : paths)
        ReadFile(path, includeBase, depth + 1);
      return;
    }
    globfree(&found);
  }

  // A file's name as the user knows it: the home folder as "~".
  std::string Shown(const std::string &path) const {
    // The prefix is Home plus "/", so for Home "/home/u" the path "/home/u/.ssh/config" shows as
    // "~/.ssh/config" while "/home/user2/x" stays as it is.
    if (!context_.Home.empty() && path.rfind(context_.Home + "/", 0) == 0)
      return "~" + path.substr(context_.Home.size());
    return path;
  }

  // The first value for a keyword settles it, as OpenSSH takes it: a first harmless value
  // (`off`) leaves nothing to report for good.
  void Unfollowed(std::string_view keyword, bool route, bool off = false) {
    // Compared without letter case; an unknown Match criterion is settled as "Match " plus its
    // name, so each is reported once.
    for (const std::string &known : settled_)
      if (SameWord(known, keyword))
        return;
    settled_.emplace_back(keyword);
    if (!off)
      config_.Unfollowed.push_back({std::string(keyword), where_, route});
  }

  // "~/" only: the other tokens wait until the host is settled.
  std::string Expand(const std::string &name) const {
    if (name.rfind("~/", 0) == 0)
      return context_.Home + name.substr(1);
    return name;
  }

  // Match criteria this reader knows: all, host, originalhost, user, localuser, each maybe
  // negated with "!". Any other criterion (exec, canonical...) leaves the block unused.
  bool MatchBlock(const std::vector<std::string> &args) {
    // Every criterion must match for the block to apply. "all" takes no list; every other
    // criterion takes the next word as its comma-separated list, and a criterion with no list
    // leaves the block out.
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::string criterion = args[i];
      const bool negated = !criterion.empty() && criterion.front() == '!';
      if (negated)
        criterion.erase(0, 1);
      if (SameWord(criterion, "all")) {
        if (negated)
          return false;
        continue;
      }
      if (i + 1 >= args.size())
        return false;
      std::vector<std::string> patterns;
      const std::string &list = args[++i];
      // The test start <= size yields an empty pattern after a trailing comma and one empty
      // pattern for an empty list. Example: "a,b" gives "a" (comma 1), then "b" (comma 3), and
      // start 4 ends the loop.
      for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        patterns.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
      std::string subject;
      if (SameWord(criterion, "host"))
        subject = config_.HostName.empty() ? host_ : config_.HostName;
      else if (SameWord(criterion, "originalhost"))
        subject = host_;
      else if (SameWord(criterion, "user"))
        subject = config_.User.empty() ? context_.LocalUser : config_.User;
      else if (SameWord(criterion, "localuser"))
        subject = context_.LocalUser;
      else {
        Unfollowed("Match " + criterion, false); // its block is left out
        return false;
      }
      // A match result equal to the negation fails the block: for "!host a*" and host "abc" the
      // pattern matches and negated is true, so the block is left out.
      if ((MatchSshPatternList(subject, patterns) > 0) == negated)
        return false;
    }
    return true;
  }

  void Take(const std::string &keyword, const std::vector<std::string> &args) {
    // The first applying line for a keyword settles its value; only IdentityFile collects values.
    // Reporting runs before the value is taken, under the table's spelling of the keyword.
    const std::string &value = args.front();
    const auto first = [&](std::string &field, const std::string &given) {
      if (field.empty())
        field = given;
    };
    for (const TUnfollowedKeyword &known : kUnfollowedKeywords)
      if (SameWord(keyword, known.Keyword))
        Unfollowed(known.Keyword, known.Route, IsOneOf(value, known.Harmless));
    if (SameWord(keyword, "HostName")) {
      std::string name;
      // %h in HostName is the host as given (HostName %h.example.com).
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Only %h and %% are replaced here; any other % sequence stays as written. Example:
        // HostName "%h.example.com" for host "db" gives "db.example.com".
        if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'h' || value[i + 1] == '%')) {
          name += value[i + 1] == 'h' ? host_ : "%";
          ++i;
        } else {
          name.push_back(value[i]);
        }
      }
      first(config_.HostName, name);
    } else if (SameWord(keyword, "User")) {
      first(config_.User, value);
    } else if (SameWord(keyword, "Port")) {
      // Port 0 means not yet set. At most five digits keeps std::stoi from throwing; "0" or
      // "99999" is ignored and leaves a later Port line free to set the port.
      if (config_.Port == 0 && !value.empty() && value.size() <= 5 &&
          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int port = std::stoi(value);
        if (port >= 1 && port <= 65535)
          config_.Port = port;
      }
    } else if (SameWord(keyword, "IdentityFile")) {
      const std::string path = Expand(value);
      // Duplicates are compared after "~/" is expanded, so "~/.ssh/id" and its full path count
      // once.
      if (config_.IdentityFiles.size() < kMaxIdentityFiles &&
          std::find(config_.IdentityFiles.begin(), config_.IdentityFiles.end(), path) ==
              config_.IdentityFiles.end())
        config_.IdentityFiles.push_back(path);
    } else if (SameWord(keyword, "IdentitiesOnly")) {
      // A separate flag records that the keyword was seen, since the bool field alone cannot tell
      // a first "no" from its default.
      if (!identitiesOnlySet_)
        config_.IdentitiesOnly = YesValue(value);
      identitiesOnlySet_ = true;
    } else if (SameWord(keyword, "HashKnownHosts")) {
      if (!hashSet_)
        config_.HashKnownHosts = YesValue(value);
      hashSet_ = true;
    } else if (SameWord(keyword, "UserKnownHostsFile")) {
      // Every word of the first UserKnownHostsFile line is kept.
      if (config_.UserKnownHostsFiles.empty())
        for (const std::string &file : args)
          config_.UserKnownHostsFiles.push_back(Expand(file));
    } else if (SameWord(keyword, "HostKeyAlias")) {
      first(config_.HostKeyAlias, value);
    } else if (SameWord(keyword, "IdentityAgent")) {
      if (!config_.IdentityAgent)
        config_.IdentityAgent = Expand(value);
    }
  }

  struct TFileId {
    dev_t Device;
    ino_t Inode;
    bool operator==(const TFileId &) const = default;
  };

  std::string host_;
  const TSshConfigContext &context_;
  std::string where_;                // the file and line being read
  std::vector<std::string> settled_; // unfollowed keywords whose first value was seen
  const std::atomic<bool> *stop_;
  std::vector<TFileId> reading_; // the files being read, outermost first
  int files_ = 0;
  TSshHostConfig config_;
  bool identitiesOnlySet_ = false;
  bool hashSet_ = false;
};

} // namespace

// Letter case is ignored and '?' matches any one character. On a mismatch after a '*', the '*'
// takes one more character and matching resumes. Example: "a*c" against "abxc": 'a' matches, '*'
// marks t 1, 'b' and then 'x' fail against 'c' and move the mark to 2 and 3, then 'c' matches and
// the pattern is used up.
bool MatchSshPattern(std::string_view text, std::string_view pattern) {
  // Iterative glob with one back-tracking point, as a "*" needs no more.
  std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // A "*" in the pattern is a wildcard even where the text holds a "*" too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(text[t]))) {
      ++t, ++p;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// Returns -1 as soon as a negated pattern matches, whatever matched before; otherwise 1 when any
// plain pattern matched, 0 when none did.
int MatchSshPatternList(std::string_view text, const std::vector<std::string> &patterns) {
  int result = 0;
  for (const std::string &pattern : patterns) {
    const bool negated = !pattern.empty() && pattern.front() == '!';
    if (!MatchSshPattern(text, negated ? std::string_view(pattern).substr(1) : std::string_view(pattern)))
      continue;
    if (negated)
      return -1;
    result = 1;
  }
  return result;
}

std::string TSshUnfollowed::Message() const {
  return Where + ": " + Keyword + " is not supported; " +
         (Route ? "not connecting without it." : "connecting without it.");
}

TSshHostConfig ReadSshConfig(std::string_view host, const std::vector<std::string> &files,
                             const TSshConfigContext &context, const std::atomic<bool> *stop) {
  TConfigReader reader(host, context, stop);
  for (const std::string &file : files) {
    const std::size_t slash = file.rfind('/');
    reader.ReadFile(file, slash == std::string::npos ? std::string() : file.substr(0, slash + 1), 0);
  }
  return reader.Result();
}

std::string ExpandSshTokens(std::string_view text, const TSshConfigContext &context,
                            std::string_view hostName, std::string_view remoteUser, int port,
                            std::string_view originalHost) {
  std::string out;
  // Only a leading "~/" is expanded; a '~' elsewhere stays.
  if (text.rfind("~/", 0) == 0) {
    out = context.Home;
    text.remove_prefix(1);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    switch (text[++i]) {
    case '%': out.push_back('%'); break;
    case 'd': out += context.Home; break;
    case 'u': out += context.LocalUser; break;
    case 'h': out += hostName; break;
    case 'r': out += remoteUser; break;
    case 'p': out += std::to_string(port); break;
    case 'n': out += originalHost; break;
    // An unknown token is kept with its '%', and a '%' at the very end is copied as it is.
    // Example: "~/.ssh/id_%h" with Home "/home/u" and host name "db" gives "/home/u/.ssh/id_db".
    default: out.push_back('%'); out.push_back(text[i]);
    }
  }
  return out;
}

} // namespace loomway
