// Files of the folder shared with the item editor: names from the host or the editor checked so
// they stay inside the folder, text lines written with CR LF, responses published atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"

namespace loomway {

using TLines = std::vector<std::string>;

// A name that stays in its folder: not empty, not "." or "..", no slash, backslash or NUL.
bool IsPlainFileName(std::string_view name);

// The file `name` inside `folder`, or nothing when there is no folder or the name could lead
// elsewhere: empty, "." or "..", holding a path delimiter (either slash) or a NUL, or naming a
// symbolic link whose target lies outside the folder. A link that stays inside is resolved to
// its target.
std::optional<std::filesystem::path> DataFolderFile(const std::filesystem::path &folder,
                                                    std::string_view name);

// A name the program's own files carry, which nothing from the host or the editor may replace:
// the editor "Vellix.exe" and the profiles "*.lwy", in any letter case.
bool IsProgramFileName(std::string_view name);

// True when `dataFolder` is a folder of its own: once links are followed, neither the program's
// folder nor a folder that holds it.
bool IsSeparateDataFolder(const std::filesystem::path &dataFolder, const std::filesystem::path &exeFolder);

// A file written in one pass through a small buffer, replacing what was there; it never follows
// a link. Made for frames of any size: nothing is held but the buffer.
class TFileWriter {
public:
  explicit TFileWriter(const std::filesystem::path &file);
  ~TFileWriter();
  TFileWriter(const TFileWriter &) = delete;
  TFileWriter &operator=(const TFileWriter &) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  void Append(std::string_view bytes);
  void AppendLine(std::string_view line) {
    Append(line);
    Append("\r\n");
  }
  // Writes out the rest and closes; false when the file could not be opened or any write failed
  // (the file may then be missing or partial).
  bool Close();

private:
  void Flush();
  void WriteAll(std::string_view bytes);

  int fd_ = -1;
  bool failed_ = false;
  std::string buffer_;
};

// Writes the lines, each followed by CR LF, replacing the file; never follows a link. False on
// any failure (the file may then be missing or partial).
bool WriteLinesFile(const std::filesystem::path &file, const TLines &lines);
// Writes the bytes as they are, replacing the file, likewise.
bool WriteDataFile(const std::filesystem::path &file, std::string_view text);
// Reads a text file as lines; throws std::runtime_error naming the file when it cannot be read.
TLines ReadLinesFile(const std::filesystem::path &file);

// Renames `from` to `to` only when `to` does not exist, atomically.
bool MoveNoReplace(const std::filesystem::path &from, const std::filesystem::path &to);

// A response written line by line to id.____ in the folder and published by moving it to
// id.resp, so the editor never sees half a response.
class TResponseWriter {
public:
  // An unsafe id ("..", a path) or no folder opens nothing.
  TResponseWriter(const std::filesystem::path &folder, std::string_view id);
  void AppendLine(std::string_view line) { file_.AppendLine(line); }
  // False, with nothing published, when the id is unsafe, a write failed or id.resp exists.
  bool Publish();

private:
  std::filesystem::path temporary_, final_;
  TFileWriter file_;
};

// The whole response at once, as TResponseWriter writes it.
bool WriteResponse(const std::filesystem::path &folder, std::string_view id, const TLines &lines);

// The request files of the folder ("*.cmd" in any letter case, not folders), in name order.
std::vector<std::filesystem::path> RequestFiles(const std::filesystem::path &folder);

// Starts `program` with the single argument, working folder `workFolder`, detached from us (no
// child to reap, own session). Failures are silent: false only when nothing could be started.
bool StartDetached(const std::string &program, const std::string &argument, const std::string &workFolder);

} // namespace loomway
