// A bridge wired to fakes, with a program folder of its own and the data folder "Prod/" in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/host_bridge.h"
#include "fakes/session_fakes.h"
#include "support/temp_folder.h"

namespace loomway::testing {

// A frame from the host: tag, kind, 13 unread lines, the request id, then the payload lines.
inline std::string HostFrame(const std::string &kind, const std::string &id,
                             const std::vector<std::string> &payload) {
  std::string frame = "\x9F"
                      "D3";
  frame += "\x03" + kind;
  for (int i = 0; i < 13; ++i)
    frame += "\x03";
  frame += "\x03" + id;
  for (const std::string &line : payload)
    frame += "\x03" + line;
  return frame + "\x9B";
}

// A request as the editor writes it: one line, fields separated by 0x03.
inline std::string Request(const std::string &verb, const std::string &argument) {
  return "\x9F"
         "Vellix\x03"
         "1\x03"
         "old-id\x03" +
         verb + "\x03" + argument + "\x03\x9B";
}

// The request as it goes to the host: the id in field 3, the line end kept.
inline std::string Forwarded(const std::string &id, const std::string &verb, const std::string &argument) {
  return "\x9F"
         "Vellix\x03"
         "1\x03" +
         id + "\x03" + verb + "\x03" + argument + "\x03\x9B\r\n";
}

inline std::string ReadFile(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path &file, const std::string &text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Every file below the folder with its content, names relative to the folder.
inline std::map<std::string, std::string> FolderContent(const std::filesystem::path &folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] = ReadFile(entry.path());
  return files;
}

class BridgeTest : public ::testing::Test {
protected:
  BridgeTest() {
    std::filesystem::create_directories(Data);
    Link.IsConnected = true;
    Bridge.Profile = [this] { return TBridgeProfile{Root.Path(), Data, "d3host", EditorCheck}; };
    Bridge.StopAutoLogin = [this] { ++AutoLoginStops; };
    Bridge.ShowText = [this](std::string_view text) { View.TerminalText += text; };
  }

  // The receive path's bridge steps; what is left reaches the terminal text.
  void Feed(std::string chunk) {
    Bridge.TakeControlBytes(chunk);
    if (Bridge.CutFrames(chunk))
      Terminal += chunk;
  }

  TempFolder Root;
  std::string Data = Root / "Prod/";
  bool EditorCheck = false;
  int AutoLoginStops = 0;
  FakeView View;
  FakeConnection Link;
  FakeClock Clock;
  THostBridge Bridge{View, Link, Clock};
  std::string Terminal;
};

} // namespace loomway::testing
