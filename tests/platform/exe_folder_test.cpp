#include "platform/exe_folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace loomway;
using loomway::testing::ScopedEnv;
using loomway::testing::TempFolder;

namespace {

// The folder's permission bits, or -1 when it is missing.
int Mode(const std::string &folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? static_cast<int>(info.st_mode & 07777)
                                                                     : -1;
}

} // namespace

TEST(ExeFolder, ChoosesTheFirstPlaceThatFitsAndCreatesItPrivately) {
  struct Case {
    const char *name;
    const char *loomwayHome; // relative to the test's folder; nullptr for unset
    bool programHoldsProfile;
    bool programWritable;
    const char *expected; // relative to the test's folder
  };
  const Case cases[] = {
      {"the environment wins over a portable copy", "mine", true, true, "mine/"},
      {"the environment may name a folder still to be made", "new/deeper/", false, false, "new/deeper/"},
      {"a writable program folder with a profile is a portable copy", nullptr, true, true, "program/"},
      {"a read-only program folder sends the user to the data folder", nullptr, true, false, "data/loomway/"},
      {"a program folder without profiles is an installed program", nullptr, false, true, "data/loomway/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder root;
    std::filesystem::create_directories(root / "program");
    if (c.programHoldsProfile)
      std::ofstream(root / "program/Prod.LWY") << "HOST=d3\r\n";
    TExeFolderPlaces places;
    places.LoomwayHome = c.loomwayHome != nullptr ? root / c.loomwayHome : "";
    places.ProgramFolder = root / "program";
    places.DataHome = root / "data";
    const auto writable = [&](const std::string &folder) {
      EXPECT_EQ(folder, places.ProgramFolder);
      return c.programWritable;
    };
    const std::string folder = ChooseExeFolder(places, writable);
    EXPECT_EQ(folder, root / c.expected);
    // Choosing only looks; the program makes the folder at start, private to the user.
    EXPECT_EQ(Mode(root / "data"), -1);
    MakePrivateFolder(folder);
    EXPECT_NE(Mode(root / c.expected), -1);
    if (c.loomwayHome == nullptr && std::string(c.expected) != "program/") {
      EXPECT_EQ(Mode(root / "data"), 0700);
      EXPECT_EQ(Mode(root / "data/loomway"), 0700);
    }
  }
}

TEST(ExeFolder, AnExistingFolderKeepsItsMode) {
  const TempFolder root;
  std::filesystem::create_directories(root / "data/loomway");
  ::chmod((root / "data/loomway").c_str(), 0750);
  MakePrivateFolder(root / "data/loomway");
  EXPECT_EQ(Mode(root / "data/loomway"), 0750);
}

TEST(ExeFolder, ReadsTheEnvironment) {
  const TempFolder root;
  {
    const ScopedEnv home("LOOMWAY_HOME", (root / "home").c_str());
    EXPECT_EQ(ExeFolder(), root / "home/");
  }
  const ScopedEnv home("LOOMWAY_HOME", nullptr);
  const ScopedEnv user("HOME", root.Path().c_str());
  {
    const ScopedEnv xdg("XDG_DATA_HOME", (root / "xdg").c_str());
    EXPECT_EQ(ExeFolderPlaces().DataHome, root / "xdg");
    // The test program's folder holds no profiles.
    EXPECT_EQ(ExeFolder(), root / "xdg/loomway/");
    EXPECT_EQ(Mode(root / "xdg"), -1);
  }
  {
    // A relative XDG_DATA_HOME is invalid and so ignored.
    const ScopedEnv xdg("XDG_DATA_HOME", "relative");
    EXPECT_EQ(ExeFolderPlaces().DataHome, root / ".local/share");
  }
  const ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(ExeFolder(), root / ".local/share/loomway/");
  EXPECT_EQ(ExeFolderPlaces().ProgramFolder,
            std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

TEST(ExeFolder, FindsTheEditorOrSaysWhatWasTried) {
  const TempFolder root;
  std::filesystem::create_directories(root / "bin/sub");
  for (const char *name : {"bin/ed", "bin/sub/ed", "plain"})
    std::ofstream(root / name) << "#!/bin/sh\n";
  ::chmod((root / "bin/ed").c_str(), 0755);
  ::chmod((root / "bin/sub/ed").c_str(), 0755);
  const ScopedEnv home("HOME", (root / "bin").c_str());
  const ScopedEnv path("PATH", ("/nowhere:" + root / "bin").c_str());
  struct Case {
    std::string program, path, problem; // problem: a piece of the sentence, empty when found
  };
  const Case cases[] = {
      {root / "bin/ed", root / "bin/ed", ""},
      {"sub/ed", root / "bin/sub/ed", ""}, // from the folder given
      {"~/sub/ed", root / "bin/sub/ed", ""},
      {"ed", root / "bin/ed", ""}, // from PATH
      {root / "missing", root / "missing", "\"" + root / "missing" + "\" does not exist"},
      {root / "plain", root / "plain", "\"" + root / "plain" + "\" is not a program"},
      {root / "bin", root / "bin", "is not a program"},
      {"nosuch", "nosuch", "\"nosuch\" was not found in any folder of PATH (/nowhere:" + root / "bin)"},
      {"", "", "No editor"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const TEditorProgram editor = FindEditor(c.program, root / "bin");
    EXPECT_EQ(editor.Path, c.path);
    if (c.problem.empty())
      EXPECT_EQ(editor.Problem, "");
    else
      EXPECT_NE(editor.Problem.find(c.problem), std::string::npos) << editor.Problem;
  }
}
