// Item and response files on a disk that fills up or fails: the earlier copy stays, no temporary
// is left, the editor hears of the failure and one terminal line names the file and the reason.
#include "bridge_fixture.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

// A disk that takes `Room` bytes of what is written and then fails the write that meets its end
// (the part that fits is written first, as a real disk does); once that write has failed, the
// temporary it filled is removed and there is room again. Or its first flush fails.
class FailingDisk : public TFileSystem {
public:
  std::size_t Room = std::numeric_limits<std::size_t>::max();
  int SyncError = 0;

  ssize_t Write(int fd, const char *bytes, std::size_t size) override {
    if (!filled_) {
      if (written_ == Room) {
        filled_ = true;
        errno = ENOSPC;
        return -1;
      }
      size = std::min(size, Room - written_);
      written_ += size;
    }
    return TFileSystem::Write(fd, bytes, size);
  }
  int Sync(int fd) override {
    if (SyncError != 0) {
      errno = std::exchange(SyncError, 0);
      return -1;
    }
    return TFileSystem::Sync(fd);
  }

private:
  std::size_t written_ = 0;
  bool filled_ = false;
};

class FullDiskTest : public BridgeTest {
protected:
  FullDiskTest() { Bridge.Files = &Disk; }
  FailingDisk Disk;
};

// Lines of 99 bytes, so the item's bytes cross the writer's buffer several times.
std::vector<std::string> ItemLines(const std::string &name, int count) {
  std::vector<std::string> payload{name};
  for (int i = 0; i < count; ++i)
    payload.push_back(std::string(97, static_cast<char>('a' + i % 26)) + std::to_string(i % 10));
  return payload;
}

std::string FileText(const std::vector<std::string> &payload) {
  std::string text;
  for (std::size_t i = 1; i < payload.size(); ++i)
    text += payload[i] + "\r\n";
  return text;
}

TEST_F(FullDiskTest, AnItemThatCannotBeWrittenKeepsItsEarlierCopy) {
  const std::vector<std::string> payload = ItemLines("ITEM", 400); // 40,400 bytes
  const std::string item = FileText(payload);
  const std::string noSpace = std::strerror(ENOSPC), ioError = std::strerror(EIO);
  constexpr std::size_t kPlenty = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char *name;
    std::size_t room;
    int syncError;
    bool earlierCopy, folderInTheWay;
    std::string reason; // empty: the item is written
  } cases[] = {
      {"room enough", kPlenty, 0, true, false, ""},
      {"no room at all", 0, 0, true, false, noSpace},
      {"full inside the second buffer", 20000, 0, true, false, noSpace},
      {"full one byte before the end", item.size() - 1, 0, true, false, noSpace},
      {"full with no earlier copy", 5000, 0, false, false, noSpace},
      {"the flush fails", kPlenty, EIO, true, false, ioError},
      {"a folder holds the item's name", kPlenty, 0, false, true, std::strerror(EISDIR)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Data);
    fs::create_directories(Data);
    std::map<std::string, std::string> before;
    if (c.earlierCopy)
      WriteFile(Data + "ITEM", before["ITEM"] = "old\r\n");
    if (c.folderInTheWay)
      fs::create_directories(Data + "ITEM/inside");
    Disk = FailingDisk();
    Disk.Room = c.room;
    Disk.SyncError = c.syncError;
    View.TerminalText.clear();

    Feed(HostFrame("6.9", "r1", payload));
    std::map<std::string, std::string> expected = before;
    if (c.reason.empty()) {
      expected["ITEM"] = item;
      expected["r1.resp"] = "[805] 1 item copied\r\n";
      EXPECT_EQ(View.TerminalText, "");
    } else {
      expected["r1.resp"] = "[201] ERROR: Item ITEM not written: " + c.reason + ".\r\n";
      EXPECT_EQ(View.TerminalText, "\r\nItem \"ITEM\" not written: " + c.reason + ".\r\n");
    }
    // Nothing else: no temporary is left behind.
    EXPECT_EQ(FolderContent(Data), expected);
  }
}

TEST_F(FullDiskTest, AResponseThatCannotBeWrittenLeavesNothing) {
  Disk.Room = 3;
  Feed(HostFrame("7.1", "r1", {"line one", "line two"}));
  EXPECT_EQ(FolderContent(Data), (std::map<std::string, std::string>{}));
  EXPECT_EQ(View.TerminalText,
            "\r\nResponse \"r1.resp\" not written: " + std::string(std::strerror(ENOSPC)) + ".\r\n");

  // The disk has room again: the next response goes through.
  View.TerminalText.clear();
  Feed(HostFrame("7.1", "r2", {"x"}));
  EXPECT_EQ(FolderContent(Data), (std::map<std::string, std::string>{{"r2.resp", "x\r\n"}}));
  EXPECT_EQ(View.TerminalText, "");
}

} // namespace
} // namespace loomway::testing
