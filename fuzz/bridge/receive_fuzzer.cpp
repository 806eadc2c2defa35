// Arbitrary received chunks through the session's receive path: upload control bytes, host
// frames cut across chunks, auto-login, the terminal hand-over and, at the end, the timer's
// poll of whatever request files the host's frames produced. Nothing may crash, and every file
// written must stay inside the data folder.
//
// Input: byte 0 chooses the starting state (bits below), then chunks, each a length byte
// followed by that many bytes (0 stands for a full 1024-byte read; the last chunk takes what
// is left).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "app/session.h"
#include "tests/fakes/session_fakes.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace loomway;
using namespace loomway::testing;

enum : std::uint8_t {
  kShrinkOnSvcConnect = 1 << 0,
  kWindowShrunk = 1 << 1,
  kUploadRunning = 1 << 2,
  kProbeWaiting = 1 << 3,
  kSmallFrameLimit = 1 << 4,
  kAutoLogin = 1 << 5,
  kRunTimer = 1 << 6,
  kCaptureTo = 1 << 7,
};

constexpr std::size_t kReadSize = 1024;

// One folder tree for the whole run: the program's folder with the profile and the data folder
// inside a folder of its own, so a name that slipped out of the data folder lands where it is
// seen; the capture file sits beside the program's folder.
// Two profiles, "Fuzz" and "FuzzAuto" (with auto-login), written once, and a folder "outside"
// that a link in the data folder points into: a write through the link must never land there.
struct Tree {
  TempFolder Root;
  std::string Exe = Root / "exe/";
  std::string Capture = Root / "capture.txt";
  std::string Outside = Root / "outside";

  Tree() {
    fs::create_directories(Exe + "Fuzz");
    fs::create_directories(Exe + "FuzzAuto");
    fs::create_directories(Outside);
    WriteFile(Exe + "Fuzz.lwy", "HOST=fuzzhost\r\nPINPORT=1\r\n");
    WriteFile(Exe + "FuzzAuto.lwy",
              "HOST=fuzzhost\r\nCONNECTMETHOD=1\r\nlogin:=fuzz<13>\r\nPassword:=secret<13>\r\n");
  }
  static void WriteFile(const std::string &name, const std::string &text) {
    std::FILE *file = std::fopen(name.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
};

Tree &TheTree() {
  static Tree tree;
  return tree;
}

bool Inside(const fs::path &folder, const fs::path &file) {
  const std::string f = folder.string(), p = file.string();
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0;
}

// Everything in the tree must be a profile, the capture file, the empty "outside" folder or the
// data folder's own.
void CheckTreeAndEmptyData(const Tree &tree, const std::string &data) {
  const std::set<fs::path> known{tree.Exe + "Fuzz.lwy", tree.Exe + "FuzzAuto.lwy",        tree.Exe + "Fuzz",
                                 tree.Exe + "FuzzAuto", fs::path(tree.Exe).parent_path(), tree.Capture,
                                 tree.Outside};
  for (const auto &entry : fs::recursive_directory_iterator(tree.Root.Path())) {
    const fs::path &path = entry.path();
    if (known.contains(path) || Inside(data, path))
      continue;
    std::fprintf(stderr, "file written outside the data folder: %s\n", path.c_str());
    std::abort();
  }
  for (const auto &entry : fs::directory_iterator(data))
    fs::remove_all(entry.path());
  std::error_code ignored;
  fs::remove(tree.Capture, ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  Tree &tree = TheTree();
  const std::uint8_t flags = data[0];
  const std::string title = flags & kAutoLogin ? "FuzzAuto" : "Fuzz";
  const std::string folder = tree.Exe + title + "/";
  fs::create_symlink(tree.Outside + "/target", folder + "link");

  FakeView view;
  view.ShrinkSwitch = flags & kShrinkOnSvcConnect;
  view.Shrunk = flags & kWindowShrunk;
  view.CaptureName = tree.Capture;
  TEventLoop loop;
  FakeClock clock;
  {
    auto owned = std::make_unique<FakeConnection>();
    FakeConnection &link = *owned;
    TLoomwaySession session(view, loop, std::move(owned), clock);
    session.ExeFolder = tree.Exe;
    session.ConnectToComboChange(title);
    session.Button1Click();
    if (flags & kCaptureTo)
      session.CaptureText1Click();
    THostBridge &bridge = session.Bridge();
    if (flags & kSmallFrameLimit)
      bridge.MaxFrameBytes = 64;
    if (flags & kProbeWaiting)
      bridge.ProbeState = 1;
    if (flags & kUploadRunning) {
      // An upload of 120 lines is under way: each 0x04 sends a batch, 0x06 or 0x05 ends it.
      std::FILE *item = std::fopen((folder + "ITEM").c_str(), "wb");
      for (int i = 0; i < 120; ++i)
        std::fprintf(item, "line %d\r\n", i);
      std::fclose(item);
      bridge.PrepareUpload("ITEM");
      bridge.PendingRequest = "\x9F"
                              "Vellix\x03"
                              "1\x03"
                              "7\x03"
                              "copy\x03"
                              "winvellixdata ITEM (o\x03\x9B";
      bridge.SendUploadBatch();
    }

    for (std::size_t at = 1; at < size;) {
      std::size_t length = data[at++];
      if (length == 0)
        length = kReadSize;
      length = std::min(length, size - at);
      if (length == 0)
        break;
      link.Receive(std::string(reinterpret_cast<const char *>(data + at), length));
      at += length;
      loop.ProcessPending();
    }
    if (flags & kRunTimer)
      session.Timer1Timer();
  }
  loop.ProcessPending();
  CheckTreeAndEmptyData(tree, folder);
  return 0;
}
