/*
 * Tests the connection profile editor, together with the action grid and the action pool it works
 * with. The fixture's editor reads and writes profile files in the PanelsTest folder. Choosing a
 * title loads that profile's fields and actions into the editor, or starts a new profile when no
 * file exists. Grid edits go straight to the stored action list, and the grid buttons refill the
 * grid from that list. Saving writes the fields as KEY=value lines in a fixed order, and loading
 * the title again restores them; the pool keeps a scratch list that the editor can append.
 */
#include "profiles/action_pool.h"
#include "profiles/connections_editor.h"

#include "panels_fixture.h"

#include <gmock/gmock.h>

namespace loomway {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::PanelsTest;

class EditorTest : public PanelsTest {
protected:
  // The editor is bound to the fixture's folder, where WriteFile puts profiles and FileLines reads
  // them.
  EditorTest() : editor(Folder()) {}

  // The grid rows under the header as "see=action", trailing empty rows left out.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 1; r < editor.Grid.RowCount(); ++r)
      rows.push_back(editor.Grid.Cells[r][0] + "=" + editor.Grid.Cells[r][1]);
    // Trailing empty rows come out as "=" and are dropped, so the expectations list only the used
    // rows; an empty row between used ones stays.
    while (!rows.empty() && rows.back() == "=")
      rows.pop_back();
    return rows;
  }
  // Sets the See Text cell first, then the action, as a user typing into the grid would.
  void Type(int row, const std::string &see, const std::string &action) {
    editor.StringGrid1SetEditText(0, row, see);
    editor.StringGrid1SetEditText(1, row, action);
  }

  TConnectionsEditor editor;
};

TEST(ActionGridTest, FillsAtLeastTenRowsAndSplitsAtTheFirstEquals) {
  TActionGrid grid;
  FillActionGrid(grid, "login:=guest<13>\r\ncmd=a=b\r\nno equals\r\n=only send\r\n");
  // Four lines, one row each plus the header, still give the minimum of ten rows.
  ASSERT_EQ(grid.RowCount(), 10);
  EXPECT_EQ(grid.Cells[0], (std::array<std::string, 2>{"See Text", "Action"}));
  EXPECT_EQ(grid.Cells[1], (std::array<std::string, 2>{"login:", "guest<13>"}));
  EXPECT_EQ(grid.Cells[2], (std::array<std::string, 2>{"cmd", "a=b"}));
  EXPECT_EQ(grid.Cells[3], (std::array<std::string, 2>{"no equals", ""}));
  EXPECT_EQ(grid.Cells[4], (std::array<std::string, 2>{"", "only send"}));
  // The first 27 characters are the first two entries with their CR LF ends: 18 for
  // "login:=guest<13>\r\n" and 9 for "cmd=a=b\r\n".
  EXPECT_EQ(GridToActions(grid).substr(0, 27), "login:=guest<13>\r\ncmd=a=b\r\n");

  std::string many;
  for (int i = 0; i < 12; ++i)
    many += "p" + std::to_string(i) + "=x\r\n";
  FillActionGrid(grid, many);
  // Twelve entries need more than ten rows: the header plus one row each gives 13.
  EXPECT_EQ(grid.RowCount(), 13);
  EXPECT_EQ(ActionColumnWidth(205), 100);
}

TEST_F(EditorTest, GridButtonsActOnTheStoredActions) {
  editor.TitleEditChange("box");
  Type(1, "login:", "guest<13>");
  Type(2, "Password:", "pw<13>");
  // Row 3 is left empty, and the stored list gets only three entries, so the grid rows past the
  // gap no longer line up with stored positions.
  Type(4, "menu>", "1"); // an empty row between
  EXPECT_THAT(SplitLines(editor.EditedProfile->GetActions()),
              ElementsAre("login:=guest<13>", "Password:=pw<13>", "menu>=1"));

  editor.Grid.Row = 4;
  editor.MoveActionUp(); // the stored list has no gap: position 3 is "menu>"'s... none, so
  // the exchange of positions 3 and 2 fails and only the selection moves.
  EXPECT_THAT(Rows(), ElementsAre("login:=guest<13>", "Password:=pw<13>", "=", "menu>=1"));
  EXPECT_EQ(editor.Grid.Row, 3);

  editor.Grid.Row = 3;
  // Grid row 3 now stands for stored entry 3, "menu>", which swaps with entry 2. The refill from
  // the stored list closes the gap.
  editor.MoveActionUp();
  EXPECT_THAT(Rows(), ElementsAre("login:=guest<13>", "menu>=1", "Password:=pw<13>"));
  EXPECT_EQ(editor.Grid.Row, 2);

  editor.Grid.Row = 1;
  editor.MoveActionUp(); // already first
  // Down from row 1 swaps entries 1 and 2, and the selection follows to row 2.
  editor.MoveActionDown();
  EXPECT_THAT(Rows(), ElementsAre("menu>=1", "login:=guest<13>", "Password:=pw<13>"));
  EXPECT_EQ(editor.Grid.Row, 2);

  editor.Grid.Row = 2;
  // Inserts, before the selected entry, an entry whose See Text is a single blank.
  editor.InsertAction();
  EXPECT_THAT(Rows(), ElementsAre("menu>=1", " =", "login:=guest<13>", "Password:=pw<13>"));

  editor.Grid.Row = 3;
  editor.DeleteAction();
  EXPECT_THAT(Rows(), ElementsAre("menu>=1", " =", "Password:=pw<13>"));

  editor.AddAction();
  // AddAction only adds a grid row, taking the count from ten to eleven; the stored list keeps its
  // three entries, as the check after the next call shows.
  EXPECT_EQ(editor.Grid.RowCount(), 11);

  editor.Grid.Row = 9; // beyond the end of the three stored actions
  // Row 9 has no stored entry to insert before, so InsertAction throws and leaves the stored list
  // as it was.
  EXPECT_THROW(editor.InsertAction(), std::out_of_range);
  EXPECT_THAT(SplitLines(editor.EditedProfile->GetActions()),
              ElementsAre("menu>=1", " =", "Password:=pw<13>"));

  editor.Grid.Row = 10;
  editor.MoveActionDown(); // last grid row: nothing moves
  EXPECT_EQ(editor.Grid.Row, 10);
}

TEST_F(EditorTest, EditingASeeTextKeepsTheOldEntryUntilTheGridIsStored) {
  editor.TitleEditChange("box");
  Type(1, "login:", "guest");
  // Changing the See Text stores a new entry, "User:", with the row's action, and leaves "login:"
  // stored as well.
  editor.StringGrid1SetEditText(0, 1, "User:");
  editor.InsertAction(); // does not read the grid first
  EXPECT_THAT(Rows(), ElementsAre(" =", "login:=guest", "User:=guest"));
  editor.StringGrid1SetEditText(1, 5, "only an action"); // no See Text: nothing stored
  EXPECT_EQ(SplitLines(editor.EditedProfile->GetActions()).size(), 3u);
}

TEST_F(EditorTest, FromActionsAppendsTheScratchList) {
  editor.TitleEditChange("box");
  Type(1, "login:", "guest");
  TActionPool pool;
  pool.AddToActions("Password:");
  pool.ActionStringGridSetEditText(1, 1, "pw<13>");
  // The pool's entries are appended after the profile's own, and the grid is refilled.
  editor.AddPoolActions(pool.ActionPoolProfile.get());
  EXPECT_THAT(Rows(), ElementsAre("login:=guest", "Password:=pw<13>"));
  pool.FormClose();
  editor.AddPoolActions(nullptr); // no list: only a refill
  EXPECT_THAT(Rows(), ElementsAre("login:=guest", "Password:=pw<13>"));
}

TEST_F(EditorTest, SaveWritesTheLinesInTheirOrder) {
  editor.TitleEditChange("Main Host");
  editor.Fields = {"pick.example", "23", "", true, 1, "", true};
  editor.EditKeyMapTable.At(116, 0) = "\x1b[15~";
  Type(1, "login:", "guest<13>");
  editor.Save("Main Host");
  // The order is PORT, CONNECTMETHOD, HOST, the key map, the actions, PINPORT, VELLIXCHECK,
  // VT100KEYS, then CHARSET. In the key map value, each escape or special character is written as
  // #$ plus its decimal code: 27 for the escape and 126 for the tilde.
  EXPECT_THAT(FileLines("Main Host.lwy"),
              ElementsAre("PORT=23", "CONNECTMETHOD=1", "HOST=pick.example", "KEYMAP_EX-F5=#$027[15#$126",
                          "login:=guest<13>", "PINPORT=1;", "VELLIXCHECK=y", "VT100KEYS=y", "CHARSET=PC"));
  EXPECT_THAT(editor.ProfileTitles(), ElementsAre("Main Host"));
}

TEST_F(EditorTest, PrintingAndLogChoicesAreSavedAfterTheOtherKeysAndReadBack) {
  editor.TitleEditChange("p");
  editor.Fields = {"h", "23", "", false, 0, "", false};
  editor.Fields.PrintTo = TPrintTo::Folder;
  editor.Fields.PrintFolder = "/srv/prints";
  editor.Fields.PrintRaw = true;
  editor.Fields.LogMode = TSessionLogMode::Text;
  editor.Fields.LogFile = "&H-&Y&M&D.log";
  editor.Save("p");
  // The print and log lines sit between VELLIXCHECK and VT100KEYS, and PRINTRAW comes last, after
  // CHARSET.
  EXPECT_THAT(FileLines("p.lwy"),
              ElementsAre("PORT=23", "CONNECTMETHOD=0", "HOST=h", "VELLIXCHECK=N", "PRINTTO=folder",
                          "PRINTFOLDER=/srv/prints", "LOGMODE=text", "LOGFILE=&H-&Y&M&D.log", "VT100KEYS=y",
                          "CHARSET=PC", "PRINTRAW=y"));
  editor.Fields = {};
  ASSERT_TRUE(editor.TitleEditChange("p"));
  EXPECT_EQ(editor.Fields.PrintTo, TPrintTo::Folder);
  EXPECT_EQ(editor.Fields.PrintFolder, "/srv/prints");
  EXPECT_TRUE(editor.Fields.PrintRaw);
  EXPECT_EQ(editor.Fields.LogMode, TSessionLogMode::Text);
  EXPECT_EQ(editor.Fields.LogFile, "&H-&Y&M&D.log");
  // Turned off again, the choice is written as such rather than left behind.
  editor.Fields.PrintTo = TPrintTo::None;
  editor.Save("p");
  EXPECT_EQ(editor.EditedProfile->GetPrintTo(), TPrintTo::None);
  // The off choice is stored as the value "none", which reads back as TPrintTo::None.
  EXPECT_EQ(editor.EditedProfile->Value("PRINTTO"), "none");
}

TEST_F(EditorTest, ANewTitleKeepsTheChoicesOfTheProfileSeenBefore) {
  WriteFile("alpha.lwy", "HOST=a.example\r\nPORT=2323\r\nCONNECTMETHOD=1\r\nPINPORT=1;\r\nVELLIXCHECK=y\r\n"
                         "KEYMAP_EX-F5=x\r\nlogin:=al\r\nPRINTTO=command\r\nPRINTCOMMAND=lp -o raw\r\n"
                         "PRINTFOLDER=/srv/alpha\r\nLOGMODE=raw\r\nLOGFILE=/tmp/alpha.log\r\n");
  ASSERT_TRUE(editor.TitleEditChange("alpha"));
  EXPECT_EQ(editor.Fields.Host, "a.example");
  EXPECT_EQ(editor.Fields.Port, "2323");
  EXPECT_EQ(editor.Grid.Cells[1][0], "login:");

  // No file exists for "alphab": the call returns false and empties the host, the port and the
  // whole grid, while the auto-login and pin port choices seen for alpha stay.
  EXPECT_FALSE(editor.TitleEditChange("alphab"));
  EXPECT_EQ(editor.Fields.Host, "");
  EXPECT_EQ(editor.Fields.Port, "");
  EXPECT_EQ(editor.Grid.Cells[0][0], ""); // the header goes too
  EXPECT_EQ(editor.Grid.Cells[1][0], "");
  EXPECT_TRUE(editor.Fields.AutoLogin);
  EXPECT_EQ(editor.Fields.PinPortIndex, 1);
  // Printing and the log are not carried over: the new profile's file gets none of their lines.
  EXPECT_EQ(editor.Fields.PrintTo, TPrintTo::None);
  EXPECT_EQ(editor.Fields.PrintFolder, "");
  EXPECT_EQ(editor.Fields.LogMode, TSessionLogMode::Off);
  // A profile seen before has VT100 keys off (it has no such line); a new one has them on.
  EXPECT_TRUE(editor.Fields.Vt100Keys);
  editor.Fields.CharSet = THostCharSet::Utf8;

  editor.Fields.Host = "b.example";
  editor.Fields.Port = "not a number";
  // The unparsable port is saved as 23. The key map line is carried over from alpha, but its
  // action is not, because the grid was emptied.
  editor.Save("alphab");
  EXPECT_THAT(FileLines("alphab.lwy"),
              ElementsAre("PORT=23", "CONNECTMETHOD=1", "HOST=b.example", "KEYMAP_EX-F5=x", "PINPORT=1;",
                          "VELLIXCHECK=y", "VT100KEYS=y", "CHARSET=UTF8"));
  // alpha has neither a VT100KEYS nor a CHARSET line, so it reads back with the keys off and the
  // PC line-drawing set.
  ASSERT_TRUE(editor.TitleEditChange("alpha"));
  EXPECT_FALSE(editor.Fields.Vt100Keys);
  EXPECT_EQ(editor.Fields.CharSet, THostCharSet::PcLineDrawing);
  ASSERT_TRUE(editor.TitleEditChange("alphab"));
  EXPECT_TRUE(editor.Fields.Vt100Keys);
  EXPECT_EQ(editor.Fields.CharSet, THostCharSet::Utf8);
  // No TERMINAL or TERMTYPE line was written for alphab, so these are the defaults.
  EXPECT_EQ(editor.Fields.Terminal, TTerminalPersonality::Vt100);
  EXPECT_EQ(editor.Fields.TermType, "");
}

TEST_F(EditorTest, TheTerminalAndItsTypeAreSavedOnceChosen) {
  editor.TitleEditChange("wyse");
  editor.Fields.Host = "h";
  editor.Fields.Terminal = TTerminalPersonality::Wyse60;
  editor.Fields.TermType = "wy60-w";
  editor.Save("wyse");
  // TERMINAL and TERMTYPE follow CHARSET; the type is written only when one is set.
  EXPECT_THAT(FileLines("wyse.lwy"),
              ElementsAre("PORT=23", "CONNECTMETHOD=0", "HOST=h", "VELLIXCHECK=N", "VT100KEYS=y",
                          "CHARSET=PC", "TERMINAL=wy60", "TERMTYPE=wy60-w"));
  ASSERT_TRUE(editor.TitleEditChange("wyse"));
  EXPECT_EQ(editor.Fields.Terminal, TTerminalPersonality::Wyse60);
  EXPECT_EQ(editor.Fields.TermType, "wy60-w");
  // A type no host should be told is refused before anything is written.
  editor.Fields.TermType = "wy60 w";
  editor.Fields.Host = "other";
  // The blank in the type makes Save throw, and the file keeps the earlier host.
  EXPECT_THROW(editor.Save("wyse"), std::runtime_error);
  EXPECT_THAT(FileLines("wyse.lwy"),
              ElementsAre("PORT=23", "CONNECTMETHOD=0", "HOST=h", "VELLIXCHECK=N", "VT100KEYS=y",
                          "CHARSET=PC", "TERMINAL=wy60", "TERMTYPE=wy60-w"));
  // Back to the VT100 and its own type: the keys stay, as a used key does.
  editor.Fields.TermType = "";
  editor.Fields.Terminal = TTerminalPersonality::Vt100;
  editor.Save("wyse");
  // With an empty type the TERMTYPE line is gone, while TERMINAL=vt100 stays.
  EXPECT_THAT(FileLines("wyse.lwy"), ElementsAre("PORT=23", "CONNECTMETHOD=0", "HOST=other", "VELLIXCHECK=N",
                                                 "VT100KEYS=y", "CHARSET=PC", "TERMINAL=vt100"));
  // A file with a bad type shows it empty: the default goes to the host.
  WriteFile("bad.lwy", "HOST=h\r\nTERMINAL=vt220\r\nTERMTYPE=a b\r\n");
  ASSERT_TRUE(editor.TitleEditChange("bad"));
  EXPECT_EQ(editor.Fields.Terminal, TTerminalPersonality::Vt220);
  // A type in the file that fails the check shows empty, and the terminal itself is still read.
  EXPECT_EQ(editor.Fields.TermType, "");
}

TEST_F(EditorTest, APhraseSealedForAnotherUserSurvivesASave) {
  editor.TitleEditChange("pp");
  editor.Fields = {"h", "23", "", false, 2, "mine", false};
  editor.Save("pp");
  // The pin port value as it stands in the file, sealed under the fixture's key.
  const std::string sealed = editor.EditedProfile->GetPinPort();
  SetSecretKeyFile(PathOf("another user's.key"));
  editor.TitleEditChange("pp");
  // Under another key the sealed phrase cannot be unsealed, so the field shows empty.
  EXPECT_EQ(editor.Fields.Phrase, "");
  editor.Save("pp");
  // An empty phrase field does not overwrite the stored value: the sealed text is written back
  // unchanged.
  EXPECT_EQ(TLoomwaySetting("pp", Folder()).GetPinPort(), sealed);
  editor.Fields.Phrase = "new";
  editor.Save("pp");
  // A phrase typed in again replaces the old one and is sealed under the key now in use.
  EXPECT_EQ(TLoomwaySetting("pp", Folder()).GetPinPortPhrase(), "new");
}

TEST_F(EditorTest, DeleteRemovesTheFileAndASaveBringsItBack) {
  // A title holding a slash still makes one profile, which is listed, deleted and saved again
  // under the same title.
  editor.TitleEditChange("a/b");
  editor.Fields.Host = "h";
  editor.Save("a/b");
  EXPECT_THAT(editor.ProfileTitles(), ElementsAre("a/b"));
  editor.DeleteConnection("a/b");
  EXPECT_TRUE(editor.ProfileTitles().empty());
  editor.DeleteConnection("a/b"); // already gone: no error
  editor.Save("a/b");
  EXPECT_THAT(editor.ProfileTitles(), ElementsAre("a/b"));
}

// The box can show another title than the profile last loaded (the connection's, brought there
// on connect): Save and Delete act on the title shown, never on the one out of sight.
TEST_F(EditorTest, SaveAndDeleteActOnTheTitleShown) {
  WriteFile("alpha.lwy", "HOST=a.example\r\n");
  WriteFile("beta.lwy", "HOST=b.example\r\n");
  editor.TitleEditChange("beta");
  editor.Fields.Host = "shown.example";
  // Saving under "alpha" writes the fields loaded from beta into alpha's file; beta's own file is
  // not touched.
  editor.Save("alpha");
  EXPECT_EQ(TLoomwaySetting("alpha", Folder()).GetHost(), "shown.example");
  EXPECT_THAT(FileLines("beta.lwy"), ElementsAre("HOST=b.example"));
  editor.DeleteConnection("beta");
  EXPECT_THAT(editor.ProfileTitles(), ElementsAre("alpha"));
}

TEST(PortKeyTest, OnlyDigitsAndControlCharactersPass) {
  for (int c = 0; c < 256; ++c) {
    // Accepted are codes below 32, the digits, and 127 and above; every other printable character
    // is refused.
    const bool accepted = c < 32 || (c >= '0' && c <= '9') || c >= 127;
    EXPECT_EQ(PortKeyAccepted(static_cast<unsigned char>(c)), accepted) << c;
  }
}

TEST_F(PanelsTest, ActionPoolCollectsSelectionsAndStartsAnewAfterClosing) {
  WriteFile("ActionForm.lwy", "HOST=x\r\nsaved:=1\r\n");
  TActionPool pool;
  // Loading fills the pool grid from ActionForm.lwy. Its HOST line is a setting, not an action, so
  // row 1 holds "saved:".
  pool.FormResize();
  EXPECT_EQ(pool.Grid.Cells[1][0], "saved:");

  pool.AddToActions("login:");
  pool.AddToActions("a=b");
  pool.AddToActions("login:");
  // Each selection becomes a See Text with an empty action and is appended even when the name is
  // already there. A selection spanning two lines is stored as two lines, and only the last one
  // ends in "=".
  pool.AddToActions("line one\r\nline two");
  EXPECT_THAT(SplitLines(pool.ActionPoolProfile->GetActions()),
              ElementsAre("saved:=1", "login:=", "a=b=", "login:=", "line one", "line two="));

  pool.Grid.Row = 4; // the second "login:" row removes the first entry of that name
  pool.DeleteSelected();
  EXPECT_THAT(SplitLines(pool.ActionPoolProfile->GetActions()),
              ElementsAre("saved:=1", "a=b=", "login:=", "line one", "line two="));
  // After the delete, grid row 3 is the remaining "login:" entry, and editing its action cell sets
  // that entry's value.
  pool.ActionStringGridSetEditText(1, 3, "guest<13>");
  EXPECT_EQ(pool.ActionPoolProfile->Value("login:"), "guest<13>");

  pool.ClearAll();
  EXPECT_EQ(pool.ActionPoolProfile->GetActions(), "");

  pool.FormClose();
  // After FormClose the next selection starts a new list, without the entries loaded from
  // ActionForm.lwy.
  pool.AddToActions("Password:");
  EXPECT_THAT(SplitLines(pool.ActionPoolProfile->GetActions()), ElementsAre("Password:="));
}

} // namespace
} // namespace loomway
