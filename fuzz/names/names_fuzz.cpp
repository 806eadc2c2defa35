// Names and command lines the program builds from outside text. Byte 0 picks one; the rest is
// NUL-separated fields:
//   0  a command-line URL: once parsed, its short form parses back to the same connection.
//   1  a user name, a host and a port: the URL made of them parses back to them.
//   2  a log-name template, a host and a profile title: from a template without "/" or "..",
//      the name is one name inside the log folder.
//   3  a print command and a destination: the line shown reads back (as a shell reads it) as
//      the very words run, and words without blanks or quotes split back from it as they are.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/session_log.h"
#include "fuzz/common/fuzz_check.h"
#include "fuzz/common/fuzz_fields.h"
#include "fuzz/common/fuzz_folder.h"
#include "platform/print_sink.h"

namespace {

using loomway::fuzzing::Check;
using loomway::fuzzing::Fields;

using namespace loomway;

void SameConnection(const THostUrl &url) {
  std::string error;
  const std::optional<THostUrl> again = ParseHostUrl(HostUrlText(url), error);
  Check(again.has_value());
  Check(again->Scheme == url.Scheme && again->User == url.User && again->Host == url.Host &&
        again->Port == url.Port);
}

void UrlText(std::string_view input) {
  std::string error;
  if (const std::optional<THostUrl> url = ParseHostUrl(input, error))
    SameConnection(*url);
  else
    Check(!error.empty());
}

void UrlParts(std::string_view input) {
  const std::vector<std::string> f = Fields(input, 3);
  const std::string &user = f[0], &host = f[1];
  // Hosts the parser takes; a user name without control characters, which no URL carries.
  std::string error;
  const std::string bare = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const std::optional<THostUrl> alone = ParseHostUrl("ssh://" + bare, error);
  if (!alone || alone->Host != host || !alone->User.empty() || user.empty())
    return;
  for (const char c : user)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return;
  THostUrl url{"ssh", user, host, 22};
  for (const char c : f[2])
    url.Port = (url.Port * 256 + static_cast<unsigned char>(c)) % 65536;
  if (url.Port == 0)
    url.Port = 22;
  SameConnection(url);
  url.Scheme = "telnet";
  url.User.clear();
  SameConnection(url);
}

void LogName(std::string_view input) {
  static const bool placed = [] {
    ::setenv("HOME", (fuzzing::FuzzFolder() / "home").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (fuzzing::FuzzFolder() / "state").c_str(), 1);
    return true;
  }();
  (void)placed;
  const std::vector<std::string> f = Fields(input, 4);
  const std::string &pattern = f[0], &host = f[1], &title = f[2];
  // A connection always has a host and a title; an empty template means the default. A
  // template of dots alone names the folder itself, which opening as a file refuses.
  if (host.empty() || title.empty() || pattern.find_first_not_of('.') == std::string::npos ||
      pattern.find('/') != std::string::npos || pattern.find("..") != std::string::npos)
    return;
  std::int64_t seconds = 0;
  for (const char c : f[3])
    seconds = (seconds * 256 + static_cast<unsigned char>(c)) %
              (std::int64_t{1} << 33); // 272 years, in nanoseconds
  const std::string name = ExpandLogName(
      pattern, std::chrono::system_clock::time_point(std::chrono::seconds(seconds)), host, title);
  const std::string folder = DefaultLogFolder();
  Check(name.starts_with(folder));
  const std::string_view part = std::string_view(name).substr(folder.size());
  Check(!part.empty() && part != "." && part != ".." && part.find('/') == std::string_view::npos);
  Check(InLogFolder(name));
}

// The words a shell reads from a line of blanks, single quotes and backslashes.
std::vector<std::string> ShellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (inWord)
        words.push_back(std::exchange(word, {}));
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      Check(close != std::string_view::npos);
      word += line.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '\\') {
      Check(i + 1 < line.size());
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord)
    words.push_back(word);
  return words;
}

void PrintCommand(std::string_view input) {
  const std::vector<std::string> f = Fields(input, 2);
  const std::vector<std::string> argv = PrintCommandLine(f[0], f[1]);
  const std::string line = JoinWords(argv);
  Check(ShellWords(line) == argv);
  if (line.find_first_of("'\\") == std::string::npos)
    Check(PrintCommandLine(line, "") == argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 4) {
  case 0: UrlText(rest); break;
  case 1: UrlParts(rest); break;
  case 2: LogName(rest); break;
  default: PrintCommand(rest); break;
  }
  return 0;
}
