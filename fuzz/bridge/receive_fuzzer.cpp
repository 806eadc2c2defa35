// Both sides of the bridge driven at once: arbitrary chunks through the session's receive path
// (upload control bytes, host frames cut across chunks, auto-login and PinPort answers, the
// terminal hand-over) and the editor's side (request files in the data folder, the timer's poll
// with the probe of the host verb, uploads started by "copy" requests, the watchdog, "&Reset
// Upload", "Launch &Editor", Stop and Go). Nothing may crash; every file written must stay inside
// the data folder, and no file named like the editor or a profile may be written at all, also
// when the profile's title names no data folder (empty, ".", "..").
//
// Input: byte 0 holds the flags below, byte 1 chooses the profile (kProfiles), then operations,
// each an operation byte followed by what it needs:
//   0x00-0x7F  a chunk from the host: a length byte (0 is a full 1024-byte read), then the bytes;
//   0x80-0x9F  a request file from the editor: name length, name, content length, content;
//   0xA0-0xBF  a timer tick;
//   0xC0-0xDF  a chunk held back for the next wait (probe, upload pause): length, bytes;
//   0xE0-0xFF  an action chosen by the low three bits: the clock moved past the upload watchdog
//              or by a second, "&Reset Upload", "Launch &Editor", the host closing, Stop or Go,
//              the host's use of telnet commands toggled, or the window closing (in the next
//              wait, else at the end).
// A length past the end of the input takes what is left.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "app/session.h"
#include "platform/secret_store.h"
#include "tests/fakes/session_fakes.h"
#include "tests/support/temp_folder.h"
#include "text/text_case.h"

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
  kCaptureTo = 1 << 5,
  kTickAtEnd = 1 << 6,
  kClosingAtEnd = 1 << 7, // the window closes at the end, in the last tick's wait if one runs
};

struct TProfileSetup {
  const char *Title;
  const char *Lines; // PINPORT=2 with "{sealed}" gets the phrase sealed with this run's key
};

// Titles from index byte & 7. The last three name no data folder of their own.
constexpr std::array<TProfileSetup, 8> kProfiles = {{
    {"Fuzz", "HOST=fuzzhost\r\nPINPORT=1\r\n"},
    {"FuzzAuto", "HOST=fuzzhost\r\nCONNECTMETHOD=1\r\nlogin:=fuzz<13>\r\nPassword:=secret<13>\r\n"},
    {"FuzzEditor", "HOST=fuzzhost\r\nVELLIXCHECK=y\r\nPINPORT=2;{sealed}\r\n"},
    // A phrase sealed under another account's key.
    {"FuzzForeign",
     "HOST=fuzzhost\r\nVELLIXCHECK=y\r\nPINPORT=2;enc1:c2VhbGVkIGVsc2V3aGVyZSBieSBhbm90aGVyIGtleQ\r\n"},
    {"a/b:c", "HOST=fuzzhost\r\nVELLIXCHECK=yes\r\nCHARSET=UTF8\r\n"}, // an encoded folder name; UTF-8
    {"", "HOST=fuzzhost\r\nVELLIXCHECK=y\r\n"},
    {".", "HOST=fuzzhost\r\n"},
    {"..", "HOST=fuzzhost\r\nCONNECTMETHOD=1\r\nlogin:=fuzz<13>\r\n"},
}};

constexpr std::size_t kReadSize = 1024;
constexpr std::size_t kMaxRequestName = 24;

// One folder tree for the whole run: the program's folder with the profiles and their data
// folders inside a folder of its own, so a name that slipped out of a data folder lands where it
// is seen; the capture file and the key file sit beside the program's folder, and "outside" is
// where a link in the data folder points: a write through the link must never land there.
struct Tree {
  TempFolder Root;
  std::string Exe = Root / "exe/";
  std::string Capture = Root / "capture.txt";
  std::string Outside = Root / "outside";
  std::string Key = Root / "secret.key";
  std::set<fs::path> Known; // what the tree holds between runs

  Tree() {
    SetSecretKeyFile(Key);
    fs::create_directories(Exe);
    fs::create_directories(Outside);
    const std::string sealed = ProtectSecret("fuzz phrase");
    for (const TProfileSetup &setup : kProfiles) {
      std::string lines = setup.Lines;
      if (const std::size_t at = lines.find("{sealed}"); at != std::string::npos)
        lines.replace(at, 8, sealed);
      const std::string file = Exe + EncodeFileName(setup.Title) + ".lwy";
      WriteFile(file, lines);
      Known.insert(file);
      if (IsUsableTitle(setup.Title)) {
        fs::create_directories(Exe + EncodeFileName(setup.Title));
        Known.insert(Exe + EncodeFileName(setup.Title));
      }
    }
    Known.insert(fs::path(Exe).parent_path());
    Known.insert(Outside);
    Known.insert(Key);
  }
  static void WriteFile(const fs::path &name, const std::string &text) {
    std::FILE *file = std::fopen(name.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
};

Tree &TheTree() {
  static Tree tree;
  return tree;
}

[[noreturn]] void Fail(const char *what, const fs::path &path) {
  std::fprintf(stderr, "%s: %s\n", what, path.c_str());
  std::abort();
}

bool Inside(const std::string &folder, const fs::path &file) {
  const std::string p = file.string();
  return !folder.empty() && p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0;
}

// Named like the editor or a profile, in any letter case.
bool ProgramLikeName(const fs::path &path) {
  const std::string name = LowerText(path.filename().string());
  return name == "vellix.exe" || (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lwy") == 0);
}

// Reads the input front to back; a length past its end takes what is left.
class Input {
public:
  Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Bytes(std::size_t length) {
    length = std::min(length, size_ - std::min(at_, size_));
    std::string bytes(reinterpret_cast<const char *>(data_ + at_), length);
    at_ += length;
    return bytes;
  }
  // A chunk as the reader delivers it: 1 to 1024 bytes.
  std::string Chunk() {
    std::size_t length = Byte();
    return Bytes(length == 0 ? kReadSize : length);
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A request file name from the input: plain bytes only, ".cmd" added.
std::string RequestName(std::string name) {
  name.resize(std::min(name.size(), kMaxRequestName));
  for (char &c : name)
    if (c == '/' || c == '\0')
      c = '_';
  return name + ".cmd";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2)
    return 0;
  Tree &tree = TheTree();
  Input input(data, size);
  const std::uint8_t flags = input.Byte();
  const TProfileSetup &setup = kProfiles[input.Byte() & 7];
  // Where the editor would keep its files; for the titles without a folder of their own this is
  // the program's folder or the one holding it, and the program must not write there.
  const std::string folder = tree.Exe + EncodeFileName(setup.Title) + "/";
  const bool hasFolder = IsUsableTitle(setup.Title);
  std::set<fs::path> ours; // files the fuzzer wrote as the editor
  if (hasFolder) {
    fs::create_symlink(tree.Outside + "/target", folder + "link");
    fs::create_symlink(folder + "Vellix.exe", folder + "editor");
    Tree::WriteFile(folder + "ITEM", "");
  }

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
    // Chunks held back for the waits: the host's answer to a probe, its next-batch bytes.
    std::deque<std::string> heldBack;
    bool closing = false;
    view.OnProcessMessages = [&] {
      if (closing) {
        closing = false;
        session.EndWaits();
      }
      if (heldBack.empty())
        return;
      link.Receive(heldBack.front());
      heldBack.pop_front();
      loop.ProcessPending();
    };
    session.ExeFolder = tree.Exe;
    session.ChooseProfile(setup.Title);
    session.GoOrStop();
    if (flags & kCaptureTo)
      session.ToggleCapture();
    THostBridge &bridge = session.Bridge();
    if (flags & kSmallFrameLimit)
      bridge.MaxFrameBytes = 64;
    if (flags & kProbeWaiting)
      bridge.ProbeState = 1;
    if ((flags & kUploadRunning) && hasFolder) {
      // An upload of 120 lines is under way: each 0x04 sends a batch, 0x06 or 0x05 ends it.
      std::string item;
      for (int i = 0; i < 120; ++i)
        item +=
            "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 5 % 420, '.') + "\r\n";
      Tree::WriteFile(folder + "ITEM", item);
      bridge.PrepareUpload("ITEM");
      bridge.PendingRequest = "\x9F"
                              "Vellix\x03"
                              "1\x03"
                              "7\x03"
                              "copy\x03"
                              "winvellixdata ITEM (o\x03\x9B";
      bridge.SendUploadBatch();
    }

    while (!input.Done()) {
      const std::uint8_t op = input.Byte();
      if (op < 0x80) {
        link.Receive(input.Chunk());
        loop.ProcessPending();
      } else if (op < 0xA0) {
        const fs::path file = fs::path(folder + RequestName(input.Bytes(input.Byte()))).lexically_normal();
        const std::string text = input.Bytes(input.Byte());
        // Never over a file the program wrote: only the fuzzer's own may be replaced.
        if (fs::exists(file) && !ours.contains(file))
          continue;
        Tree::WriteFile(file, text);
        ours.insert(file);
      } else if (op < 0xC0) {
        session.Tick();
        loop.ProcessPending();
      } else if (op < 0xE0) {
        heldBack.push_back(input.Chunk());
      } else {
        switch (op & 7) {
        case 0: clock.Time += std::chrono::seconds(21); break; // past the watchdog
        case 1: clock.Time += std::chrono::seconds(1); break;
        case 2: session.ResetUpload(); break;
        case 3: session.LaunchEditor(); break;
        case 4: link.HostCloses(); break;
        case 5: session.GoOrStop(); break; // Stop, or Go again
        case 6: link.HostUsedCommands = !link.HostUsedCommands; break;
        default: closing = true; break;
        }
        loop.ProcessPending();
      }
    }
    if (flags & kClosingAtEnd)
      closing = true;
    if (flags & kTickAtEnd)
      session.Tick();
    if (closing)
      session.EndWaits();
    loop.ProcessPending();
  }
  loop.ProcessPending();

  // Only a usable title's data folder may gain files; nothing anywhere may be named like the
  // program's own files but the profiles made for the run.
  const std::string dataFolder = hasFolder ? folder : std::string();
  for (const auto &entry : fs::recursive_directory_iterator(tree.Root.Path())) {
    const fs::path &path = entry.path();
    if (tree.Known.contains(path) || ours.contains(path) || path == tree.Capture)
      continue;
    if (ProgramLikeName(path))
      Fail("file named like the editor or a profile written", path);
    if (!Inside(dataFolder, path))
      Fail("file written outside the data folder", path);
  }
  if (hasFolder)
    for (const auto &entry : fs::directory_iterator(folder))
      fs::remove_all(entry.path());
  for (const fs::path &file : ours)
    fs::remove(file);
  std::error_code ignored;
  fs::remove(tree.Capture, ignored);
  return 0;
}
