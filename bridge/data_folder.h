// Files of the folder shared with the item editor: names from the host or the editor checked so
// they stay inside the folder, responses published atomically.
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

// Reads a text file as lines; throws std::runtime_error naming the file when it cannot be read.
TLines ReadLinesFile(const std::filesystem::path &file);

// A response written line by line to id.____ in the folder and published by moving it to
// id.resp once it is whole and on disk, so the editor never sees half a response and a full disk
// leaves no temporary behind.
class TResponseWriter {
public:
  // An unsafe id ("..", a path) or no folder opens nothing.
  TResponseWriter(const std::filesystem::path &folder, std::string_view id,
                  TFileSystem &files = SystemFileSystem());
  void AppendLine(std::string_view line) {
    if (file_)
      file_->WriteLine(line);
  }
  // False, with nothing published, when the id is unsafe, a write failed or id.resp exists.
  bool Publish();
  // Why Publish failed; empty for an unsafe id, which is refused rather than failed.
  std::string Error() const { return file_ ? file_->Error() : std::string(); }

private:
  std::optional<TReplacingFile> file_;
};

// The whole response at once, as TResponseWriter writes it; `error`, when given, gets its Error.
bool WriteResponse(const std::filesystem::path &folder, std::string_view id, const TLines &lines,
                   TFileSystem &files = SystemFileSystem(), std::string *error = nullptr);

// The request files of the folder ("*.cmd" in any letter case, not folders), in name order.
std::vector<std::filesystem::path> RequestFiles(const std::filesystem::path &folder);

// Starts `program` with the single argument, working folder `workFolder`, detached from us (no
// child to reap, own session). Failures are silent: false only when nothing could be started.
bool StartDetached(const std::string &program, const std::string &argument, const std::string &workFolder);

} // namespace loomway
