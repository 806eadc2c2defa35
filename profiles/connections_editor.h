// What the Connections tab does, without the window: the edited profile, the action grid's
// cells and buttons, Save and Delete, and the edited key-map table. The tab's widgets copy their
// texts into TConnectionFields and the grid cells, call a handler here, and show the result.
#pragma once

#include "keymap/key_notation.h"
#include "profiles/loomway_setting.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace loomway {

// The cells of an action grid (two columns); row 0 is the header "See Text", "Action".
struct TActionGrid {
  std::vector<std::array<std::string, 2>> Cells = std::vector<std::array<std::string, 2>>(10);
  int Row = 1; // the selected row

  int RowCount() const { return static_cast<int>(Cells.size()); }
};

// Refills the grid from an actions text: at least 10 rows, one row per line after the header.
void FillActionGrid(TActionGrid &grid, std::string_view actions);
// Every row after the header as "see=action" with CR LF, empty rows included.
std::string GridToActions(const TActionGrid &grid);
// Each of the two columns gets half of the grid's client width less 4.
int ActionColumnWidth(int gridClientWidth);
// The user changed a cell: the grid takes the text, and the row reaches the profile (when there
// is one) at once when it has a See Text.
void SetActionCell(TActionGrid &grid, TLoomwaySetting *profile, int column, int row, const std::string &text);

// What the tab's controls hold, as texts and choices.
struct TConnectionFields {
  std::string Host;
  std::string Port;
  std::string OnConnect;
  bool AutoLogin = false;
  int PinPortIndex = 0; // 0 "No", 1 "Version 1", 2 "Version 2", -1 nothing chosen
  std::string Phrase;
  bool EditorCheck = false;
  // Printing and the session log.
  TPrintTo PrintTo = TPrintTo::None;
  std::string PrintCommand{}; // empty for "lp"
  std::string PrintDestination{};
  std::string PrintFolder{};
  bool PrintRaw = false;
  TSessionLogMode LogMode = TSessionLogMode::Off;
  std::string LogFile{}; // empty for the default name
  int ProtocolIndex = 0; // 0 "Telnet", 1 "SSH"
  std::string User{};
  std::string KeyFile{};
  bool PasswordRemembered = false; // the profile keeps a sealed SSH password
  bool ForgetPassword = false;     // "Forget Password" was pressed: Save drops it
  bool Vt100Keys = true;           // a new profile has VT100 keys on
  THostCharSet CharSet = THostCharSet::PcLineDrawing;
  TTerminalPersonality Terminal = TTerminalPersonality::Vt100;
  std::string TermType{}; // empty for the terminal's default
};

// The port a protocol choice leaves in the port field: SSH turns 23 or nothing into 22, telnet
// turns 22 into 23; any other port stays.
std::string PortForProtocol(int protocolIndex, const std::string &port);

// PortEdit accepts digits, control characters and bytes from 127 on.
bool PortKeyAccepted(unsigned char c);

class TConnectionsEditor {
public:
  explicit TConnectionsEditor(std::string exeFolder);

  std::unique_ptr<TLoomwaySetting> EditedProfile;
  TKeyMapTable EditKeyMapTable;
  TActionGrid Grid;
  TConnectionFields Fields;

  const std::string &ExeFolder() const { return exeFolder_; }
  std::vector<std::string> ProfileTitles() const;

  // A new title: a fresh EditedProfile and, when it is set up, its values in the fields,
  // the grid and EditKeyMapTable. Returns whether the profile was set up (has a host).
  bool TitleEditChange(const std::string &title);
  // Save and Delete act on the title the box shows, which is the edited profile's unless
  // something moved the box alone (the connection's title, brought there on connect).
  // Throws std::runtime_error with a message for the user when the title is not usable
  // (IsUsableTitle), before anything changes.
  void Save(const std::string &title);
  // Deletes the title's profile file; a missing file is not an error.
  void DeleteConnection(const std::string &title);

  void ShowActions(std::string_view actions) { FillActionGrid(Grid, actions); }
  bool SwapActions(int i, int j);
  void StringGrid1SetEditText(int column, int row, const std::string &text);
  void AddAction();
  void InsertAction();
  void DeleteAction();
  void MoveActionUp();
  void MoveActionDown();
  // pool: the Auto Login Actions list, or null when there is none.
  void AddPoolActions(const TLoomwaySetting *pool);
  // The user chose another protocol: the port follows it (PortForProtocol).
  void ProtocolOptionChange(int index);
  // The remembered SSH password goes at the next Save.
  void ForgetPassword();
  // Reads again whether the edited profile's file keeps a password: a login may have remembered
  // one since the page loaded it. A "Forget Password" not yet saved stands.
  void RefreshRememberedPassword();
  // The printers the print system knows, from what `lpstat -e` printed, offered for the
  // destination; the names are checked, since the output is not ours.
  void SetKnownPrinters(std::string_view lpstatOutput);
  const std::vector<std::string> &KnownPrinters() const { return knownPrinters_; }

private:
  std::string exeFolder_;
  std::vector<std::string> knownPrinters_;
};

} // namespace loomway
