#include "profiles/connections_editor.h"

#include "platform/print_sink.h"

#include "platform/text_file.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace loomway {

namespace {

// Whole decimal number, as a port field must hold; nothing else counts.
std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end)
    return std::nullopt;
  return value;
}

} // namespace

void FillActionGrid(TActionGrid &grid, std::string_view actions) {
  const std::vector<std::string> lines = SplitLines(actions);
  const std::size_t n = lines.size();
  grid.Cells.assign(n >= 9 ? n + 1 : 10, {});
  grid.Cells[0] = {"See Text", "Action"};
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t eq = lines[i].find('=');
    // A line without "=" never fires; it shows as a See Text with no Action.
    if (eq == std::string::npos)
      grid.Cells[i + 1] = {lines[i], ""};
    else
      grid.Cells[i + 1] = {lines[i].substr(0, eq), lines[i].substr(eq + 1)};
  }
  if (grid.Row >= grid.RowCount())
    grid.Row = grid.RowCount() - 1;
}

std::string GridToActions(const TActionGrid &grid) {
  std::string text;
  for (std::size_t row = 1; row < grid.Cells.size(); ++row)
    text += grid.Cells[row][0] + "=" + grid.Cells[row][1] + "\r\n";
  return text;
}

int ActionColumnWidth(int gridClientWidth) {
  return (gridClientWidth - 4) / 2;
}

void SetActionCell(TActionGrid &grid, TLoomwaySetting *profile, int column, int row,
                   const std::string &text) {
  if (row < 1 || row >= grid.RowCount() || column < 0 || column > 1)
    return;
  grid.Cells[row][column] = text;
  const auto &[see, action] = grid.Cells[row];
  if (profile && !see.empty())
    profile->SetAction(see, action);
}

std::string PortForProtocol(int protocolIndex, const std::string &port) {
  if (protocolIndex == 1 && (port.empty() || port == "23"))
    return "22";
  if (protocolIndex == 0 && port == "22")
    return "23";
  return port;
}

bool PortKeyAccepted(unsigned char c) {
  return !((c >= 32 && c <= 47) || (c >= 58 && c <= 126));
}

TConnectionsEditor::TConnectionsEditor(std::string exeFolder) : exeFolder_(std::move(exeFolder)) {}

std::vector<std::string> TConnectionsEditor::ProfileTitles() const {
  return SplitLines(ListProfiles(exeFolder_));
}

bool TConnectionsEditor::TitleEditChange(const std::string &title) {
  EditedProfile.reset();
  Fields.Host.clear();
  Fields.Port.clear();
  Fields.OnConnect.clear();
  // The SSH fields belong to a profile: a new title starts as telnet with none of them.
  Fields.ProtocolIndex = 0;
  Fields.User.clear();
  Fields.KeyFile.clear();
  Fields.PasswordRemembered = Fields.ForgetPassword = false;
  for (auto &row : Grid.Cells)
    row = {};
  EditedProfile = std::make_unique<TLoomwaySetting>(title, exeFolder_);
  const TLoomwaySetting &profile = *EditedProfile;
  if (profile.GetHost().empty()) {
    // A new profile: the terminal's keys and character set start as a new one wants them.
    Fields.Vt100Keys = true;
    Fields.CharSet = THostCharSet::PcLineDrawing;
    Fields.Terminal = TTerminalPersonality::Vt100;
    Fields.TermType.clear();
    // Where another profile prints and logs is that profile's business: a new one starts with
    // neither, so it never writes into a folder or runs a command nobody chose for it.
    Fields.PrintTo = TPrintTo::None;
    Fields.PrintCommand.clear();
    Fields.PrintDestination.clear();
    Fields.PrintFolder.clear();
    Fields.PrintRaw = false;
    Fields.LogMode = TSessionLogMode::Off;
    Fields.LogFile.clear();
    return false; // the other check boxes, PinPort choice and key map stay as the last profile left them
  }
  Fields.Host = profile.GetHost();
  Fields.Port = std::to_string(profile.GetPort());
  Fields.AutoLogin = profile.GetAutoLogin();
  const int version = profile.GetPinPortVersion();
  Fields.PinPortIndex = version >= 0 && version <= 2 ? version : -1;
  Fields.Phrase = profile.GetPinPortPhrase();
  Fields.OnConnect = profile.GetOnConnect();
  Fields.EditorCheck = profile.GetEditorCheck();
  Fields.PrintTo = profile.GetPrintTo();
  Fields.PrintCommand = profile.Value("PRINTCOMMAND");
  Fields.PrintDestination = profile.GetPrintDestination();
  Fields.PrintFolder = profile.GetPrintFolder();
  Fields.PrintRaw = profile.GetPrintRaw();
  Fields.LogMode = profile.GetLogMode();
  Fields.LogFile = profile.GetLogFile();
  Fields.ProtocolIndex = profile.GetProtocol() == TProtocol::Ssh ? 1 : 0;
  Fields.User = profile.GetSshUser();
  Fields.KeyFile = profile.GetSshKeyFile();
  Fields.PasswordRemembered = profile.HasSshPassword();
  Fields.Vt100Keys = profile.GetVt100Keys();
  Fields.CharSet = profile.GetCharSet();
  Fields.Terminal = profile.GetTerminal();
  Fields.TermType = IsUsableTermType(profile.Value("TERMTYPE")) ? profile.Value("TERMTYPE") : std::string();
  ShowActions(profile.GetActions());
  LoadKeyMapText(EditKeyMapTable, profile.GetKeyMapText());
  return true;
}

void TConnectionsEditor::Save(const std::string &title) {
  // Refused before anything changes; the window shows the reason.
  if (!IsUsableTitle(title))
    throw std::runtime_error(UnusableTitleMessage(title));
  if (!Fields.TermType.empty() && !IsUsableTermType(Fields.TermType))
    throw std::runtime_error("The terminal type \"" + Fields.TermType +
                             "\" cannot be told to a host: it takes 1 to " + std::to_string(kMaxTermType) +
                             " printable characters without blanks.");
  if (!EditedProfile || EditedProfile->Title != title)
    EditedProfile = std::make_unique<TLoomwaySetting>(title, exeFolder_);
  TLoomwaySetting &profile = *EditedProfile;
  const bool ssh = Fields.ProtocolIndex == 1;
  profile.SetHost(Fields.Host);
  profile.SetPort(WholeNumber(Fields.Port).value_or(ssh ? 22 : 23));
  profile.SetConnectMethod(Fields.AutoLogin ? 1 : 0);
  profile.SetOnConnect(Fields.OnConnect);
  profile.SetProtocol(ssh ? TProtocol::Ssh : TProtocol::Telnet);
  profile.SetSshUser(Fields.User);
  profile.SetSshKeyFile(Fields.KeyFile);
  // The password is remembered by a login, into the file, never typed here: the file's sealed
  // value stays (the page may have loaded the profile before it was remembered) unless the user
  // asked to forget it.
  std::string sealed;
  if (!Fields.ForgetPassword) {
    sealed = TLoomwaySetting(title, exeFolder_).Value("SSHPASSWORD");
    if (sealed.empty())
      sealed = profile.Value("SSHPASSWORD");
  }
  profile.SetValue("SSHPASSWORD", sealed);
  profile.SetActions(GridToActions(Grid));
  profile.SetKeyMapText(KeyMapToText(EditKeyMapTable));
  switch (Fields.PinPortIndex) {
  case 0: profile.SetPinPort(""); break;
  case 1: profile.SetPinPort("1;"); break;
  case 2:
    // A sealed phrase this user cannot open shows as empty; saving must not wipe it.
    if (!(Fields.Phrase.empty() && profile.GetPinPortVersion() == 2 && profile.PinPortPhraseUnreadable()))
      profile.SetPinPort("2;" + Fields.Phrase);
    break;
  default: break;
  }
  profile.SetEditorCheck(Fields.EditorCheck);
  // Printing and log keys appear once set, so a profile that never used them keeps its lines.
  const auto used = [&profile](std::string_view name, bool set) {
    return set || !profile.Value(name).empty();
  };
  if (used("PRINTTO", Fields.PrintTo != TPrintTo::None))
    profile.SetPrintTo(Fields.PrintTo);
  if (used("PRINTCOMMAND", !Fields.PrintCommand.empty()))
    profile.SetPrintCommand(Fields.PrintCommand);
  if (used("PRINTDEST", !Fields.PrintDestination.empty()))
    profile.SetPrintDestination(Fields.PrintDestination);
  if (used("PRINTFOLDER", !Fields.PrintFolder.empty()))
    profile.SetPrintFolder(Fields.PrintFolder);
  if (used("LOGMODE", Fields.LogMode != TSessionLogMode::Off))
    profile.SetLogMode(Fields.LogMode);
  if (used("LOGFILE", !Fields.LogFile.empty()))
    profile.SetLogFile(Fields.LogFile);
  profile.SetVt100Keys(Fields.Vt100Keys);
  profile.SetCharSet(Fields.CharSet);
  if (used("PRINTRAW", Fields.PrintRaw))
    profile.SetPrintRaw(Fields.PrintRaw);
  if (used("TERMINAL", Fields.Terminal != TTerminalPersonality::Vt100))
    profile.SetTerminal(Fields.Terminal);
  profile.SetTermType(Fields.TermType);
  profile.SaveToFile();
  Fields.PasswordRemembered = profile.HasSshPassword();
  Fields.ForgetPassword = false;
}

void TConnectionsEditor::ProtocolOptionChange(int index) {
  Fields.ProtocolIndex = index;
  Fields.Port = PortForProtocol(index, Fields.Port);
}

void TConnectionsEditor::ForgetPassword() {
  Fields.ForgetPassword = true;
  Fields.PasswordRemembered = false;
}

void TConnectionsEditor::SetKnownPrinters(std::string_view lpstatOutput) {
  knownPrinters_ = PrinterNames(lpstatOutput);
}

void TConnectionsEditor::RefreshRememberedPassword() {
  if (EditedProfile && !Fields.ForgetPassword)
    Fields.PasswordRemembered = TLoomwaySetting(EditedProfile->Title, exeFolder_).HasSshPassword();
}

void TConnectionsEditor::DeleteConnection(const std::string &title) {
  if (!EditedProfile)
    return;
  const std::string path = exeFolder_ + EncodeFileName(title) + ".lwy";
  std::error_code error;
  std::filesystem::remove(path, error);
  // Only a file that is not there is fine to miss; anything else the user must hear about.
  if (error && error != std::errc::no_such_file_or_directory)
    throw std::runtime_error("Cannot delete \"" + path + "\": " + error.message());
}

bool TConnectionsEditor::SwapActions(int i, int j) {
  std::vector<std::string> lines = SplitLines(EditedProfile->GetActions());
  const int n = static_cast<int>(lines.size());
  if (i < 0 || j < 0 || i >= n || j >= n)
    return false;
  std::swap(lines[i], lines[j]);
  EditedProfile->SetActions(JoinLines(lines));
  ShowActions(EditedProfile->GetActions());
  return true;
}

void TConnectionsEditor::StringGrid1SetEditText(int column, int row, const std::string &text) {
  SetActionCell(Grid, EditedProfile.get(), column, row, text);
}

void TConnectionsEditor::AddAction() {
  if (!EditedProfile)
    return;
  EditedProfile->SetActions(GridToActions(Grid));
  Grid.Cells.emplace_back();
}

void TConnectionsEditor::InsertAction() {
  if (!EditedProfile)
    return;
  std::vector<std::string> lines = SplitLines(EditedProfile->GetActions());
  const int at = Grid.Row - 1;
  if (at < 0 || at > static_cast<int>(lines.size()))
    throw std::out_of_range("List index out of bounds (" + std::to_string(at) + ")");
  // A single blank: a visible placeholder that the user overwrites with a prompt.
  lines.insert(lines.begin() + at, " =");
  EditedProfile->SetActions(JoinLines(lines));
  ShowActions(EditedProfile->GetActions());
}

void TConnectionsEditor::DeleteAction() {
  if (!EditedProfile)
    return;
  EditedProfile->SetActions(GridToActions(Grid));
  EditedProfile->DeleteAction(Grid.Row - 1);
  ShowActions(EditedProfile->GetActions());
}

void TConnectionsEditor::MoveActionUp() {
  if (!EditedProfile)
    return;
  EditedProfile->SetActions(GridToActions(Grid));
  const int r = Grid.Row;
  if (r - 1 <= 0)
    return;
  SwapActions(r - 1, r - 2);
  Grid.Row = r - 1;
}

void TConnectionsEditor::MoveActionDown() {
  if (!EditedProfile)
    return;
  EditedProfile->SetActions(GridToActions(Grid));
  const int r = Grid.Row;
  if (r - 1 >= Grid.RowCount() - 2)
    return;
  SwapActions(r - 1, r);
  Grid.Row = r + 1;
}

void TConnectionsEditor::AddPoolActions(const TLoomwaySetting *pool) {
  if (!EditedProfile)
    return;
  if (pool)
    EditedProfile->SetActions(EditedProfile->GetActions() + pool->GetActions());
  ShowActions(EditedProfile->GetActions());
}

} // namespace loomway
