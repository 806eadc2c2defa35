#include "platform/exe_folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace loomway;
using loomway::testing::ScopedEnv;

TEST(ExeFolder, ProgramFolderUnlessLoomwayHomeIsSet) {
  {
    const ScopedEnv home("LOOMWAY_HOME", nullptr);
    EXPECT_EQ(ExeFolder(), std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
  }
  {
    const ScopedEnv home("LOOMWAY_HOME", "/opt/loomway");
    EXPECT_EQ(ExeFolder(), "/opt/loomway/");
  }
  {
    const ScopedEnv home("LOOMWAY_HOME", "/opt/loomway/");
    EXPECT_EQ(ExeFolder(), "/opt/loomway/");
  }
}
