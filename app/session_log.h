// The per-profile session log, appended to a file named from a template: raw, every byte
// received after the editor's frames and the upload control bytes are cut out; as text, the
// terminal's lines as they leave its screen (the session hands them on). Only what the host sent
// is logged, so nothing typed (a password) or answered for the user (the PinPort answer,
// uploads) ever lands there.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "profiles/loomway_setting.h"

namespace loomway {

// The name template used when a profile gives none.
inline constexpr std::string_view kDefaultLogName = "&P-&Y&M&D-&T.log";

// "$XDG_STATE_HOME/loomway/logs/" (an absolute XDG_STATE_HOME only), else
// "$HOME/.local/state/loomway/logs/".
std::string DefaultLogFolder();

// The template with &Y &M &D (year, month, day), &T (hour, minute, second as HHMMSS), &H (host),
// &P (profile title) and && ("&") replaced. Host and title are made single name parts: "/" and
// NUL become "_", and a part of only dots becomes underscores, so neither can lead elsewhere. A
// leading "~/" is the home folder; a name that is not absolute lies in DefaultLogFolder().
std::string ExpandLogName(std::string_view pattern, std::chrono::system_clock::time_point when,
                          std::string_view host, std::string_view title);
// Whether a template names its file relative to the log folder (neither absolute nor "~/").
bool IsRelativeLogName(std::string_view pattern);
// Whether an expanded name lies in DefaultLogFolder(): below it, with no ".." part on the way.
bool InLogFolder(std::string_view path);

class TSessionLog {
public:
  TSessionLog() = default;
  ~TSessionLog();
  TSessionLog(const TSessionLog &) = delete;
  TSessionLog &operator=(const TSessionLog &) = delete;

  // Opens the file for appending (folders made as needed; a new file only for this user; a
  // symbolic link in the file's own place is refused); answers why it could not, or "" when it
  // is open. An open log is closed first.
  std::string Open(const std::string &path, TSessionLogMode mode);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string &FileName() const { return name_; }
  TSessionLogMode Mode() const { return mode_; }
  // Received bytes, written at once to a raw log (a text log takes lines instead).
  void Write(std::string_view received);
  // A line of the screen, to a text log; written out by the next Flush or Close.
  void WriteLine(std::string_view line);
  void Flush();
  void Close();
  // Why the log stopped (a full disk, an I/O error), answered once: the first write that fails
  // closes the log, and later ones are not tried.
  std::string TakeFailure() { return std::exchange(failure_, std::string()); }

private:
  // A failed write or flush: the log closes and keeps the reason for TakeFailure.
  void Fail();

  std::FILE *file_ = nullptr;
  std::string name_;
  TSessionLogMode mode_ = TSessionLogMode::Off;
  std::string failure_;
};

} // namespace loomway
