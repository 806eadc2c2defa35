// The account's folders made the test's own: HOME, the XDG folders (data, configuration,
// state, cache) and LOOMWAY_HOME point into a temporary folder while the object lives, so
// nothing a test runs reads or writes the real user's files (profiles, the secret key, session
// logs, ~/.ssh).
#pragma once

#include <string>

#include "support/temp_folder.h"

namespace loomway::testing {

class PrivateHome {
public:
  // `programFolder` becomes LOOMWAY_HOME (the program's folder of profiles and data folders);
  // by default a folder inside the home.
  explicit PrivateHome(const std::string &programFolder = {})
      : program_(programFolder.empty() ? folder_ / "loomway/" : programFolder),
        home_("HOME", Trimmed(folder_.Path()).c_str()),
        data_("XDG_DATA_HOME", (folder_ / ".local/share").c_str()),
        config_("XDG_CONFIG_HOME", (folder_ / ".config").c_str()),
        state_("XDG_STATE_HOME", (folder_ / ".local/state").c_str()),
        cache_("XDG_CACHE_HOME", (folder_ / ".cache").c_str()), loomway_("LOOMWAY_HOME", program_.c_str()) {}

  // The home folder, ending in "/".
  const std::string &Path() const { return folder_.Path(); }
  const std::string &ProgramFolder() const { return program_; }

private:
  static std::string Trimmed(const std::string &folder) { return folder.substr(0, folder.size() - 1); }

  TempFolder folder_;
  std::string program_;
  ScopedEnv home_, data_, config_, state_, cache_, loomway_;
};

} // namespace loomway::testing
