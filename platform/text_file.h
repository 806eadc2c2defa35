// Whole-file reads and crash-safe writes of the program's small text files (profiles,
// key settings), and the line rules they share: CR, LF and CR LF each end a line on reading;
// every line is written followed by CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace loomway {

// The lines of a text. A line end after the last line adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);
// Every line followed by CR LF.
std::string JoinLines(const std::vector<std::string> &lines);

// The most a text file of ours may hold when read whole.
inline constexpr std::size_t kMaxTextFileBytes = 16 << 20;

// The file's bytes. Throws std::runtime_error naming the file when it cannot be read, when it
// is not a plain file (a FIFO, a device or a folder is refused without waiting on it) or when
// it holds more than maxBytes.
std::string ReadFileBytes(const std::string &path, std::size_t maxBytes = kMaxTextFileBytes);

// Replaces the file by the bytes so that a crash leaves either the old or the new file,
// never a part: a temporary file in the same folder is written, flushed to disk and renamed
// over the target. A symbolic link is followed: its target is replaced, in the target's folder,
// and the link stays. An existing file keeps its permission bits; a new one gets newFileMode.
// Throws std::runtime_error naming the file when it cannot be written.
void WriteFileAtomically(const std::string &path, std::string_view bytes, mode_t newFileMode = 0600);

// Removes the temporary files that saves killed midway left in the folder; a save still
// running (it holds a lock on its file) keeps its own. Errors are ignored.
void RemoveLeftoverTempFiles(const std::string &folder);

// The calls that meet a full disk or a failing device while a file is written; tests put a fake
// in their place. The others (open, rename, unlink) go to the system directly.
class TFileSystem {
public:
  virtual ~TFileSystem() = default;
  // As write(2) and fsync(2).
  virtual ssize_t Write(int fd, const char *bytes, std::size_t size);
  virtual int Sync(int fd);
};
// The system's own.
TFileSystem &SystemFileSystem();

// Renames `from` to `to` only when `to` does not exist, atomically. False with errno set.
bool MoveNoReplace(const std::string &from, const std::string &to);

// A file written in one pass through a small buffer that replaces its target only once it is
// whole and on disk, so a crash or a full disk leaves the earlier file or the new one, never a
// part. The bytes go to a temporary file in the target's folder, which Commit flushes to disk,
// renames to the target and makes lasting with a flush of the folder; a temporary that is not
// committed is removed. Made for files of any size: nothing is held but the buffer.
class TReplacingFile {
public:
  // `temporary`, when given, is the temporary's name in the target's folder: whatever sits there
  // (a stale file, a link) is removed first. Otherwise it is a hidden name of its own, locked
  // while written (RemoveLeftoverTempFiles clears it after a kill), and the file gets the
  // target's permission bits, or newFileMode for a new one. A named temporary gets the usual
  // permission bits for newFileMode (the umask applies).
  explicit TReplacingFile(std::string target, TFileSystem &files = SystemFileSystem(),
                          mode_t newFileMode = 0644, const std::string &temporary = {});
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile &) = delete;
  TReplacingFile &operator=(const TReplacingFile &) = delete;

  void Write(std::string_view bytes);
  void WriteLine(std::string_view line) {
    Write(line);
    Write("\r\n");
  }
  // Writes out the rest, flushes the file and moves it to the target: over an existing file when
  // `replace`, else only when there is none. False when any step failed: the target is then as
  // it was, the temporary is gone (when not replacing a target that is there, it stays beside it,
  // whole) and Error says why.
  bool Commit(bool replace = true);
  // Why it failed, as the system says it ("No space left on device"); empty when nothing did.
  const std::string &Error() const { return error_; }

private:
  void Fail(int error);
  void Flush();
  void WriteAll(std::string_view bytes);

  std::string target_, temporary_, error_;
  TFileSystem &files_;
  int fd_ = -1;
  std::string buffer_;
};

} // namespace loomway
