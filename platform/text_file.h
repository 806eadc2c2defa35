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

} // namespace loomway
