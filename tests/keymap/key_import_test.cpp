/*
 * Tests that importing a key settings file loads its key-map lines into both the edited and the
 * live table. A FIFO, a folder, or a file over the size limit must be refused with an error that
 * quotes the path, and both tables keep their earlier bindings.
 */
#include "keymap/key_panel_state.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

using namespace loomway;
using loomway::testing::TempFolder;

namespace {

class KeyImportTest : public ::testing::Test {
protected:
  // Imports the file, expecting a refusal that names it; the bindings stay as they were.
  void ExpectRefused(const std::string &path) {
    try {
      panel.ImportKeySettings(path, &live);
      ADD_FAILURE() << "imported " << path;
    } catch (const std::runtime_error &error) {
      EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos) << error.what();
    }
    // Both tables hold "kept" before each refusal, so these checks show that a refused import
    // changed neither table.
    EXPECT_EQ(edited.At(112, 0), "kept");
    EXPECT_EQ(live.At(112, 0), "kept");
  }

  TempFolder folder;
  TKeyMapTable edited, live;
  TKeyPanelState panel{edited};
};

TEST_F(KeyImportTest, ReadsTheKeyMapLinesOfAFile) {
  // The file mixes CRLF, LF and lone CR line ends and upper- and lower-case prefixes, and all of
  // them load; the HOST line is not a key-map line and is skipped.
  std::ofstream(folder / "keys.txt", std::ios::binary)
      << "HOST=x\r\nkeymap_ex-F1=#$027OP\nKEYMAP_EX-Shift+F2=b\r";
  panel.ImportKeySettings(folder / "keys.txt", &live);
  EXPECT_EQ(edited.At(112, 0), "\x1bOP");
  EXPECT_EQ(edited.At(113, 2), "b");
  EXPECT_EQ(live.Entries, edited.Entries);
}

TEST_F(KeyImportTest, AFifoAFolderOrAnOversizedFileIsRefusedNamingIt) {
  edited.At(112, 0) = live.At(112, 0) = "kept";
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0); // no writer: a blocking open waits for ever
  ExpectRefused(folder / "fifo");
  ExpectRefused(folder.Path());
  std::string lines;
  // The loop stops once the text first exceeds kMaxKeySettingsBytes, so the file is over the limit
  // by at most one line.
  while (lines.size() <= TKeyPanelState::kMaxKeySettingsBytes)
    lines += "KEYMAP_EX-F1=x\r\n";
  std::ofstream(folder / "huge.txt", std::ios::binary) << lines;
  ExpectRefused(folder / "huge.txt");
}

} // namespace
