// Arbitrary chunks through the session's receive path: nothing may crash, and no file may
// appear anywhere but in the data folder. Input: a flags byte, then chunks, each a length byte
// followed by that many bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/session.h"
#include "fakes/session_fakes.h"

namespace {

namespace fs = std::filesystem;
using namespace loomway;

struct World {
  fs::path root;
  testing::FakeView view;
  TEventLoop loop;
  testing::FakeClock clock;
  testing::FakeConnection &link = *new testing::FakeConnection;
  TLoomwaySession session{view, loop, std::unique_ptr<THostConnection>(&link), clock};

  World() {
    std::string pattern = (fs::temp_directory_path() / "loomway-fuzz-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::ofstream(root / "Fuzz.lwy") << "HOST=host\r\nCONNECTMETHOD=1\r\nlogin:=x<13>\r\nPINPORT=1;\r\n";
    session.ExeFolder = root.string() + "/";
    session.ConnectToComboChange("Fuzz");
    fs::create_directories(root / "outside");
    link.IsConnected = true;
    link.OnConnected();
    link.OnConnect();
  }
};

World &TheWorld() {
  static World *world = new World; // lives for the whole run
  return *world;
}

// Everything under the root must be the profile, the empty "outside" folder or the data folder.
void CheckNothingOutside(const fs::path &root) {
  for (const auto &entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "Fuzz.lwy" && name != "Fuzz" && name != "outside")
      std::abort();
  }
  if (!fs::is_empty(root / "outside"))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  World &world = TheWorld();
  const fs::path folder = world.root / "Fuzz";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::create_symlink(world.root / "outside/target", folder / "link");
  world.session.Bridge().ResetFrame();
  world.session.Bridge().MaxFrameBytes = 4096; // reach the overlong-frame path with small inputs
  world.session.AutoLogin().PinPortPending = 1;
  if (size == 0)
    return 0;
  if (data[0] & 1) {
    // An upload in progress, so the control bytes count.
    std::ofstream(folder / "ITEM") << std::string(data[0], 'x') << "\r\nline\r\n";
    world.session.Bridge().PrepareUpload("ITEM");
    world.session.Bridge().PendingRequest = "\x9F"
                                            "V\x03"
                                            "1\x03"
                                            "id\x03"
                                            "copy\x03"
                                            "x\x03\x9B";
    world.session.Bridge().SendUploadBatch();
  }
  for (std::size_t at = 1; at < size;) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    world.session.ReceiveChunk(std::string(reinterpret_cast<const char *>(data) + at + 1, length));
    at += 1 + length;
  }
  world.session.Bridge().ResetUpload();
  world.link.Sent.clear();
  world.view.TerminalText.clear();
  CheckNothingOutside(world.root);
  return 0;
}
