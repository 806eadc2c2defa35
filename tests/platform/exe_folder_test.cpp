/*
 * Tests how the program picks its folder. LOOMWAY_HOME comes first. Next is the program's own
 * folder, if it holds a profile and passes the writability check. Otherwise it is loomway under
 * the data home. Choosing only computes a path; MakePrivateFolder then creates it and any missing
 * parents as 0700 and leaves an existing folder's mode alone. Further tests cover
 * IsOwnPrivateFolder's ownership and permission rules, reading HOME, XDG_DATA_HOME and
 * /proc/self/exe, and how FindEditor resolves an editor and words its problems.
 */
#include "platform/exe_folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace loomway;
using loomway::testing::ScopedEnv;
using loomway::testing::TempFolder;

namespace {

// The folder's permission bits, or -1 when it is missing.
int Mode(const std::string &folder) {
  // A failed stat and a non-directory both give -1; otherwise only the permission, setuid, setgid
  // and sticky bits are kept.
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
    // The upper-case "Prod.LWY" here and the lower-case "Prod.lwy" in the next test both count as
    // a profile.
    if (c.programHoldsProfile)
      std::ofstream(root / "program/Prod.LWY") << "HOST=d3\r\n";
    TExeFolderPlaces places;
    places.LoomwayHome = c.loomwayHome != nullptr ? root / c.loomwayHome : "";
    places.ProgramFolder = root / "program";
    places.DataHome = root / "data";
    // Answers the writability check from the case and asserts that it is asked only about the
    // program folder.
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
    // Only the data-home cases create parent folders, so only there are both levels checked for
    // 0700.
    if (c.loomwayHome == nullptr && std::string(c.expected) != "program/") {
      EXPECT_EQ(Mode(root / "data"), 0700);
      EXPECT_EQ(Mode(root / "data/loomway"), 0700);
    }
  }
}

TEST(ExeFolder, AdoptsOnlyAProgramFolderNoOneElseCanWrite) {
  // Root may write anywhere and own anything: a foreign owner needs root to be made, and a folder
  // this user cannot write is one only for others.
  const bool asRoot = ::geteuid() == 0;
  constexpr uid_t kOther = 65534;
  struct Case {
    const char *name;
    mode_t folderMode;
    mode_t profileMode;
    bool foreignFolder, foreignProfile, secondProfileShared;
    bool adopted;
  };
  // A folder is adopted only when this user owns it and every profile in it, and neither the
  // folder nor any profile is writable by the group or by others. The sticky bit does not make a
  // shared folder acceptable.
  const Case cases[] = {
      {"the user's own folder and profile", 0755, 0644, false, false, false, true},
      {"a private folder", 0700, 0600, false, false, false, true},
      {"a folder the group may write", 0775, 0644, false, false, false, false},
      {"a folder anyone may write", 0757, 0644, false, false, false, false},
      {"a shared folder with the sticky bit", 01777, 0644, false, false, false, false},
      {"a profile the group may write", 0755, 0664, false, false, false, false},
      {"a profile anyone may write", 0755, 0646, false, false, false, false},
      {"one shared profile among private ones", 0755, 0644, false, false, true, false},
      {"a folder another user owns", 0755, 0644, true, false, false, false},
      {"a profile another user owns", 0755, 0644, false, true, false, false},
      {"a folder this user may not write", 0555, 0644, false, false, false, asRoot},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that need root print a note and continue instead of failing, so the suite still runs
    // as a normal user.
    if ((c.foreignFolder || c.foreignProfile) && !asRoot) {
      std::printf("skipped \"%s\": giving a file to another user needs root\n", c.name);
      continue;
    }
    const TempFolder root;
    const std::string program = root / "program";
    std::filesystem::create_directories(program);
    const std::string profile = program + "/Prod.lwy";
    std::ofstream(profile) << "HOST=d3\r\n";
    ::chmod(profile.c_str(), c.profileMode);
    if (c.secondProfileShared) {
      const std::string shared = program + "/Other.LWY";
      std::ofstream(shared) << "HOST=d3\r\n";
      ::chmod(shared.c_str(), 0666);
    }
    if (c.foreignProfile) {
      ASSERT_EQ(::chown(profile.c_str(), kOther, kOther), 0);
    }
    if (c.foreignFolder) {
      ASSERT_EQ(::chown(program.c_str(), kOther, kOther), 0);
    }
    ::chmod(program.c_str(), c.folderMode);
    TExeFolderPlaces places;
    places.ProgramFolder = program;
    places.DataHome = root / "data";
    EXPECT_EQ(ChooseExeFolder(places, IsOwnPrivateFolder),
              c.adopted ? program + "/" : root / "data/loomway/");
    ::chmod(program.c_str(), 0755); // so the folder can be removed
  }
}

TEST(ExeFolder, AnExistingFolderKeepsItsMode) {
  const TempFolder root;
  std::filesystem::create_directories(root / "data/loomway");
  ::chmod((root / "data/loomway").c_str(), 0750);
  MakePrivateFolder(root / "data/loomway");
  EXPECT_EQ(Mode(root / "data/loomway"), 0750);
}

// LOOMWAY_HOME is unset before the later checks so that they reach the data home. HOME is pointed
// at the temporary root so that the .local/share fallback lands inside it.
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
    // An absolute XDG_DATA_HOME becomes the data home, and ExeFolder only names the path without
    // creating it.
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
  // The program folder is the parent of the executable that /proc/self/exe links to.
  EXPECT_EQ(ExeFolderPlaces().ProgramFolder,
            std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

// An absolute path is taken as is. A relative path with a slash is looked up in the given folder,
// "~/" in HOME, and a bare name in each PATH folder in turn, skipping the missing "/nowhere". A
// failure keeps the path and explains it in Problem.
TEST(ExeFolder, FindsTheEditorOrSaysWhatWasTried) {
  const TempFolder root;
  std::filesystem::create_directories(root / "bin/sub");
  // Only the two ed files get execute bits, so "plain" exists but is not a program.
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
    // Each problem is matched by a piece of its sentence rather than the whole text.
    if (c.problem.empty())
      EXPECT_EQ(editor.Problem, "");
    else
      EXPECT_NE(editor.Problem.find(c.problem), std::string::npos) << editor.Problem;
  }
}
