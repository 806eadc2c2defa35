/*
 * Works out where the program keeps its profiles and finds the editor to start. ExeFolderPlaces
 * gathers three candidate folders, and ChooseExeFolder takes the first that applies, testing a
 * program folder with HoldsProfiles and the adoptable check. HoldsProfiles and IsOwnPrivateFolder
 * both walk the "*.lwy" files through ForEachProfile, and OwnAndPrivate judges ownership and write
 * bits by stat. FindEditor resolves a name to a path and a problem sentence without starting
 * anything.
 */
#include "platform/exe_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace loomway {

namespace fs = std::filesystem;

namespace {

// An empty folder becomes "/", so a missing home turns DataHome into "/.local/share".
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/')
    folder.push_back('/');
  return folder;
}

std::string Environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string UserHome() {
  // HOME wins; the password entry is the fallback, and empty means neither gave a home.
  if (std::string home = Environment("HOME"); !home.empty())
    return home;
  const passwd *entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Calls `visit` with each profile file of the folder (a link is followed) until it returns false.
template <typename Visit> void ForEachProfile(const std::string &folder, Visit &&visit) {
  std::error_code error;
  // A missing or unreadable folder, or any error mid-walk, ends the walk quietly as if no more
  // profiles followed.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The length test needs a name before the extension, so a file named only ".lwy" is skipped;
    // is_regular_file follows a link to its target.
    if (name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".lwy") == 0 &&
        it->is_regular_file(error) && !visit(it->path().string()))
      return;
  }
}

bool HoldsProfiles(const std::string &folder) {
  bool found = false;
  ForEachProfile(folder, [&found](const std::string &) {
    found = true;
    // Returning false stops the walk at the first profile.
    return false;
  });
  return found;
}

// Owned by this user and writable by no one else (the owner aside).
bool OwnAndPrivate(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

TExeFolderPlaces ExeFolderPlaces() {
  TExeFolderPlaces places;
  places.LoomwayHome = Environment("LOOMWAY_HOME");
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // Without /proc the current folder is the best remaining guess.
  places.ProgramFolder = error ? std::string(".") : exe.parent_path().string();
  // Relative values are invalid for the XDG variables and are ignored.
  places.DataHome = Environment("XDG_DATA_HOME");
  if (places.DataHome.empty() || places.DataHome.front() != '/')
    places.DataHome = WithSlash(UserHome()) + ".local/share";
  return places;
}

std::string ChooseExeFolder(const TExeFolderPlaces &places,
                            const std::function<bool(const std::string &folder)> &adoptable) {
  std::string folder;
  if (!places.LoomwayHome.empty())
    folder = WithSlash(places.LoomwayHome);
  else if (HoldsProfiles(places.ProgramFolder) && adoptable(places.ProgramFolder))
    folder = WithSlash(places.ProgramFolder);
  else
    folder = WithSlash(places.DataHome) + "loomway/";
  return folder;
}

void MakePrivateFolder(const std::string &folder) {
  const std::string path = WithSlash(folder);
  // Starting at index 1 skips the root's slash; "/a/b" makes "/a" then "/a/b", and one that exists
  // is passed over with its mode unchanged.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
      return;
  }
}

bool IsOwnPrivateFolder(const std::string &folder) {
  if (::access(folder.c_str(), W_OK | X_OK) != 0 || !OwnAndPrivate(folder))
    return false;
  bool ownProfiles = true;
  ForEachProfile(folder,
                 [&ownProfiles](const std::string &file) { return ownProfiles = OwnAndPrivate(file); });
  return ownProfiles;
}

std::string ExeFolder() {
  return ChooseExeFolder(ExeFolderPlaces(), IsOwnPrivateFolder);
}

TEditorProgram FindEditor(const std::string &program, const std::string &folder) {
  const auto runnable = [](const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  TEditorProgram editor;
  if (program.empty()) {
    editor.Problem = "No editor program is set.";
    return editor;
  }
  if (program.find('/') == std::string::npos) {
    // The search execvp would make, so that the name of what is started is known beforehand.
    std::string path = Environment("PATH");
    if (path.empty())
      path = "/usr/local/bin:/usr/bin:/bin";
    // The <= lets a trailing ":" give one last empty entry, taken as ".": "/bin:" tries "/bin/ed"
    // then "./ed".
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find(':', start);
      if (end == std::string::npos)
        end = path.size();
      const std::string candidate = WithSlash(end > start ? path.substr(start, end - start) : ".") + program;
      if (runnable(candidate)) {
        editor.Path = candidate;
        return editor;
      }
      start = end + 1;
    }
    editor.Path = program;
    editor.Problem = "The editor \"" + program + "\" was not found in any folder of PATH (" + path + ").";
    return editor;
  }
  if (program.starts_with("~/"))
    editor.Path = UserHome() + program.substr(1);
  else if (program.front() != '/')
    editor.Path = WithSlash(folder) + program;
  else
    editor.Path = program;
  struct stat info {};
  // stat first tells a missing file apart from one that exists but cannot be run.
  if (::stat(editor.Path.c_str(), &info) != 0)
    editor.Problem = "The editor \"" + editor.Path + "\" does not exist.";
  else if (!runnable(editor.Path))
    editor.Problem = "The editor \"" + editor.Path + "\" is not a program that can be run.";
  return editor;
}

} // namespace loomway
