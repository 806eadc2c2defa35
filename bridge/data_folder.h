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

// The file `name` inside `folder`, or nothing when the name could lead elsewhere: empty, "." or
// "..", holding a path delimiter (either slash) or a NUL, or naming a symbolic link whose target
// lies outside the folder. A link that stays inside is resolved to its target.
std::optional<std::filesystem::path> DataFolderFile(const std::filesystem::path &folder,
                                                    std::string_view name);

// Writes the lines, each followed by CR LF, replacing the file; never follows a link. False on
// any failure (the file may then be missing or partial).
bool WriteLinesFile(const std::filesystem::path &file, const TLines &lines);
// Writes the bytes as they are, replacing the file, likewise.
bool WriteDataFile(const std::filesystem::path &file, std::string_view text);
// Reads a text file as lines; throws std::runtime_error naming the file when it cannot be read.
TLines ReadLinesFile(const std::filesystem::path &file);

// Renames `from` to `to` only when `to` does not exist, atomically.
bool MoveNoReplace(const std::filesystem::path &from, const std::filesystem::path &to);

// Writes id.____ in the folder and moves it to id.resp, so the editor never sees half a response.
// False, with nothing published, when the id is unsafe, the write fails or id.resp exists.
bool WriteResponse(const std::filesystem::path &folder, std::string_view id, const TLines &lines);

// The request files of the folder ("*.cmd" in any letter case, not folders), in name order.
std::vector<std::filesystem::path> RequestFiles(const std::filesystem::path &folder);

// Starts `program` with the single argument, working folder `workFolder`, detached from us (no
// child to reap, own session). Failures are silent: false only when nothing could be started.
bool StartDetached(const std::string &program, const std::string &argument, const std::string &workFolder);

} // namespace loomway
