#include "platform/exe_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace loomway {

std::string ExeFolder() {
  std::string folder;
  if (const char *home = std::getenv("LOOMWAY_HOME"); home != nullptr && *home != '\0') {
    folder = home;
  } else {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without /proc the current folder is the best remaining guess.
    folder = error ? std::string(".") : exe.parent_path().string();
  }
  if (folder.empty() || folder.back() != '/')
    folder.push_back('/');
  return folder;
}

} // namespace loomway
