// The program's folder, where the connection profiles, the editor's data folders and, by default,
// the editor itself live.
#pragma once

#include <functional>
#include <string>

namespace loomway {

// The places ExeFolder chooses from.
struct TExeFolderPlaces {
  std::string LoomwayHome;   // $LOOMWAY_HOME; empty when unset
  std::string ProgramFolder; // the running executable's folder
  std::string DataHome;      // $XDG_DATA_HOME when absolute, else the user's ~/.local/share
};

// The places of this process, read from the environment and /proc/self/exe.
TExeFolderPlaces ExeFolderPlaces();

// In this order: LoomwayHome when set; ProgramFolder when it holds profiles ("*.lwy" in any
// letter case) and `adoptable` accepts it (a portable copy); otherwise DataHome + "/loomway" (an
// installed program). The result ends in "/".
std::string ChooseExeFolder(const TExeFolderPlaces &places,
                            const std::function<bool(const std::string &folder)> &adoptable);

// True when the folder may be a portable copy's program folder: this process may create files
// in it, and it and every profile in it belong to this user with no write permission for group
// or others, so no one else can plant a profile or the editor there.
bool IsOwnPrivateFolder(const std::string &folder);

// ChooseExeFolder(ExeFolderPlaces(), IsOwnPrivateFolder). Only looks: the program makes the folder
// at start (MakePrivateFolder), so that merely asking never leaves folders behind.
std::string ExeFolder();

// Creates the folder when missing, with every missing parent, private to the user (0700);
// existing folders keep their mode. A failure is left for the first write there to report.
void MakePrivateFolder(const std::string &folder);

// The editor program to start for `program`: "~/" at its start stands for the user's home, a
// relative path holding "/" is taken from `folder`, a bare name is looked for in the folders of
// PATH. Problem is empty when Path names a file this process may run; otherwise it is a sentence
// naming what was tried.
struct TEditorProgram {
  std::string Path;
  std::string Problem;
};
TEditorProgram FindEditor(const std::string &program, const std::string &folder);

} // namespace loomway
