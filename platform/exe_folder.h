// The program's folder, where the connection profiles and the editor's data folders live.
#pragma once

#include <string>

namespace loomway {

// The folder of the running executable with a trailing "/". The environment variable
// LOOMWAY_HOME, when set and not empty, names the folder instead (tests, installs whose
// program folder is read-only); a trailing "/" is added when it lacks one.
std::string ExeFolder();

} // namespace loomway
