// A program folder of its own for each test (profiles, the "ActionForm" list, key files) and a
// secret key file inside it, so tests never touch the user's files.
#pragma once

#include "platform/secret_store.h"
#include "platform/text_file.h"
#include "profiles/loomway_setting.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace loomway::testing {

class PanelsTest : public ::testing::Test {
protected:
  PanelsTest() : home_("LOOMWAY_HOME", folder_.Path().c_str()) { SetSecretKeyFile(folder_ / "secret.key"); }
  ~PanelsTest() override { SetSecretKeyFile({}); }

  const std::string &Folder() const { return folder_.Path(); }
  std::string PathOf(const std::string &name) const { return folder_ / name; }
  std::vector<std::string> FileLines(const std::string &name) const {
    return SplitLines(ReadFileBytes(PathOf(name)));
  }
  std::vector<std::string> Titles() const { return SplitLines(ListProfiles(Folder())); }
  void WriteFile(const std::string &name, const std::string &bytes) const {
    WriteFileAtomically(PathOf(name), bytes, 0644);
  }

private:
  TempFolder folder_;
  ScopedEnv home_;
};

} // namespace loomway::testing
