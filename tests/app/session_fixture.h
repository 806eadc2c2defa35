// A session core wired to fakes and to an event loop that stands in for the window thread,
// with a program folder holding the profile "Prod" and a home of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/session.h"
#include "bridge/bridge_fixture.h"
#include "support/private_home.h"
#include "support/terminal_transcript.h"

namespace loomway::testing {

// The plain files of a folder (not its sub-folders, such as the print spool), sorted.
inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file())
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// How often `part` occurs in `text`.
inline std::size_t Count(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Another session on the same program folder, as a second window or an earlier run has it,
// connected with the profile "Prod".
struct OtherSession {
  OtherSession(const std::string &exeFolder, TClock &clock)
      : Session(View, Loop, std::make_unique<FakeConnection>(), clock) {
    Session.ExeFolder = exeFolder;
    Session.ChooseProfile("Prod");
    Session.GoOrStop();
  }
  FakeView View;
  TEventLoop Loop;
  TLoomwaySession Session;
};

class SessionTest : public ::testing::Test {
protected:
  SessionTest() { std::filesystem::create_directories(Data); }

  // Writes the profile file and chooses it, as the Remote Host combo does.
  void UseProfile(const std::string &lines) {
    WriteFile(Root / "Prod.lwy", lines);
    Session.ChooseProfile("Prod");
  }
  // The reader delivers chunks; the window thread then handles them.
  void Receive(const std::vector<std::string> &chunks) {
    for (const std::string &chunk : chunks)
      Link.Receive(chunk);
    Loop.ProcessPending();
  }
  // What reached the terminal (shown or printed) since the last ClearShown, as it came.
  std::string Shown() { return Transcript.Text(); }
  void ClearShown() { Transcript.Clear(); }
  void Connect(const std::string &profile = "HOST=d3host\r\n") {
    UseProfile(profile);
    Session.GoOrStop();
  }
  // Runs the window thread until the outcome of every print job is back.
  bool WaitForPrints() {
    return Loop.RunUntil(
        [this] {
          return std::none_of(Session.PrintJobs().begin(), Session.PrintJobs().end(),
                              [](const TPrintJobRecord &job) { return job.Running; });
        },
        std::chrono::seconds(30));
  }

  TempFolder Root;
  PrivateHome UserFolders{Root.Path()}; // before the session, which looks for its folder at once
  std::string Data = Root / "Prod/";
  FakeView View;
  TEventLoop Loop;
  FakeClock Clock;
  FakeConnection &Link = *new FakeConnection;
  TLoomwaySession Session{View, Loop, std::unique_ptr<THostConnection>(&Link), Clock};
  bool Init = [this] {
    Session.ExeFolder = Root.Path();
    return true;
  }();
  TerminalTranscript Transcript{Session.Terminal(), Root / "shown.raw"};
};

} // namespace loomway::testing
