/*
 * Builds session log paths and writes the log file. ExpandLogName turns a name template into a
 * path: host and title are cleaned by NamePart, and a relative result is placed under
 * DefaultLogFolder. InLogFolder checks that an expanded path stays inside that folder.
 * TSessionLog::Open replaces any open file. Write serves raw logs and WriteLine serves text logs.
 * The first failed write, flush or close keeps its errno text for TakeFailure and leaves the log
 * closed, so later writes do nothing until the next Open.
 */
#include "app/session_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace loomway {

namespace fs = std::filesystem;

namespace {

// A name part that cannot name another folder: no separators, no NUL, not "." or "..".
std::string NamePart(std::string_view text) {
  std::string part(text);
  for (char &c : part)
    if (c == '/' || c == '\0')
      c = '_';
  // A part made only of dots cannot point elsewhere: ".." becomes "__". An empty part stays empty.
  if (part.find_first_not_of('.') == std::string::npos)
    part.assign(part.size(), '_');
  return part;
}

// Whether a "/"-separated path has a ".." part.
bool HasParentPart(std::string_view path) {
  // Going up to size() also checks the part after the last "/". For "x/..", the parts "x" and ".."
  // are checked, and the result is true.
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (path.substr(at, end - at) == "..")
      return true;
    at = end + 1;
  }
  return false;
}

std::string TwoDigits(int n) {
  // Only the last two digits are kept, and a single digit gets a leading zero: 7 gives "07".
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

} // namespace

std::string DefaultLogFolder() {
  const char *state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored, and the HOME fallback is used.
  if (state && state[0] == '/')
    return std::string(state) + "/loomway/logs/";
  const char *home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/state/loomway/logs/";
}

std::string ExpandLogName(std::string_view pattern, std::chrono::system_clock::time_point when,
                          std::string_view host, std::string_view title) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&t, &local);
  std::string name;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A '&' at the very end of the template is copied as is.
    if (c != '&' || i + 1 == pattern.size()) {
      name += c;
      continue;
    }
    switch (pattern[++i]) {
    case 'Y': name += std::to_string(local.tm_year + 1900); break;
    case 'M': name += TwoDigits(local.tm_mon + 1); break;
    case 'D': name += TwoDigits(local.tm_mday); break;
    case 'T': name += TwoDigits(local.tm_hour) + TwoDigits(local.tm_min) + TwoDigits(local.tm_sec); break;
    case 'H': name += NamePart(host); break;
    case 'P': name += NamePart(title); break;
    case '&': name += '&'; break;
    // An unknown code stays literal: "&x" gives "&x".
    default: name += c, name += pattern[i]; break;
    }
  }
  if (name.starts_with("~/")) {
    const char *home = std::getenv("HOME");
    // substr(1) keeps the slash: with HOME=/home/u, "~/a.log" becomes "/home/u/a.log".
    return std::string(home ? home : "") + name.substr(1);
  }
  return name.starts_with('/') ? name : DefaultLogFolder() + name;
}

bool IsRelativeLogName(std::string_view pattern) {
  return !pattern.starts_with('/') && !pattern.starts_with("~/");
}

bool InLogFolder(std::string_view path) {
  const std::string folder = DefaultLogFolder();
  // A plain prefix match would accept the log folder followed by "../x", so ".." parts after the
  // folder are rejected too.
  return path.starts_with(folder) && !HasParentPart(path.substr(folder.size()));
}

TSessionLog::~TSessionLog() {
  Close();
}

std::string TSessionLog::Open(const std::string &path, TSessionLogMode mode) {
  Close();
  std::error_code error;
  // The error is ignored here; if the folder is missing, the open below fails and reports why.
  fs::create_directories(fs::path(path).parent_path(), error);
  // A link planted in the log's place would send the host's bytes into whatever it names.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
  file_ = ::fdopen(fd, "ab");
  if (!file_) {
    const int failure = errno;
    ::close(fd);
    return std::strerror(failure);
  }
  name_ = path;
  mode_ = mode;
  failure_.clear();
  return {};
}

void TSessionLog::Fail() {
  failure_ = std::strerror(errno);
  std::fclose(file_); // what it still holds cannot be written either
  file_ = nullptr;
}

void TSessionLog::Write(std::string_view received) {
  if (!file_ || mode_ != TSessionLogMode::Raw || received.empty())
    return;
  // A raw log is flushed after each chunk, so a failure shows up at that chunk.
  if (std::fwrite(received.data(), 1, received.size(), file_) != received.size() || std::fflush(file_) != 0)
    Fail();
}

void TSessionLog::WriteLine(std::string_view line) {
  if (!file_ || mode_ != TSessionLogMode::Text)
    return;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF)
    Fail();
}

void TSessionLog::Flush() {
  if (file_ && std::fflush(file_) != 0)
    Fail();
}

void TSessionLog::Close() {
  if (!file_)
    return;
  Flush();
  // file_ is checked again because Flush may have called Fail, which closes it. Only the first
  // failure is kept.
  if (file_ && std::fclose(file_) != 0 && failure_.empty())
    failure_ = std::strerror(errno);
  file_ = nullptr;
}

} // namespace loomway
