// Fakes of what the session core talks to: the connection (bytes sent captured exactly), the
// main window's widgets, and a clock whose sleeps only move its time on.
#pragma once

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/session_view.h"
#include "platform/clock.h"
#include "platform/host_connection.h"

namespace loomway::testing {

class FakeConnection : public THostConnection {
public:
  std::string Sent; // every byte written, in order
  bool IsConnected = false;
  bool HostUsedCommands = false;
  std::string Host;
  int Port = 0;
  int TimeoutMs = 0;
  // Runs after every write, e.g. to play a host that answers.
  std::function<void(std::string_view)> OnSent;
  // What InputRoom() and CloseReason() say: a host that is or was not reading.
  std::size_t Room = std::numeric_limits<std::size_t>::max();
  std::string Reason;
  // The transport and terminal size the session set last.
  TProtocol Protocol = TProtocol::Telnet;
  TSshLogin Login;
  std::set<TProtocol> Speaking{TProtocol::Telnet, TProtocol::Ssh};
  int Columns = 0, Rows = 0;
  // What Waiting() says (bytes not yet taken by the network), and the breaks sent.
  std::size_t WaitingBytes = 0;
  int Breaks = 0;

  void Write(std::string_view bytes) override {
    if (!IsConnected)
      throw std::runtime_error("Not connected.");
    Sent += bytes;
    if (OnSent)
      OnSent(bytes);
  }
  void WriteLn(std::string_view bytes) override { Write(std::string(bytes) + "\r\n"); }
  void SendCh(char c) override {
    Write(c == '\r' && !HostUsedCommands ? std::string("\r\n") : std::string(1, c));
  }
  bool Connected() override { return IsConnected; }
  bool Speaks(TProtocol protocol) override { return Speaking.count(protocol) > 0; }
  std::size_t InputRoom() override { return Room; }
  std::string CloseReason() override { return Reason; }
  void SetTransport(TProtocol protocol, const TSshLogin &login) override {
    Protocol = protocol, Login = login;
  }
  void SetTerminalSize(int columns, int rows) override { Columns = columns, Rows = rows; }
  // The terminal type the session told the connection last.
  std::string TerminalType;
  void SetTerminalType(std::string_view name) override { TerminalType = name; }
  // Runs first in Connect, e.g. to fail or to be cancelled as a real login can be.
  std::function<void()> OnConnectCalled;
  std::size_t Waiting() override { return WaitingBytes; }
  void SendBreak() override {
    if (!IsConnected)
      throw std::runtime_error("Not connected.");
    ++Breaks;
  }
  void Connect(const std::string &host, int port, int timeoutMs) override {
    if (OnConnectCalled)
      OnConnectCalled();
    Host = host, Port = port, TimeoutMs = timeoutMs;
    // One round of the wait, in which a Disconnect cancels the attempt.
    connecting_ = true;
    if (OnWaiting)
      OnWaiting();
    connecting_ = false;
    if (std::exchange(cancelled_, false))
      throw std::runtime_error("Could not connect to " + host + ": cancelled.");
    IsConnected = true;
    if (OnConnected)
      OnConnected();
    if (OnConnect)
      OnConnect();
  }
  void Disconnect() override {
    cancelled_ = connecting_;
    if (!IsConnected)
      return;
    IsConnected = false;
    if (OnDisconnected)
      OnDisconnected();
    if (OnDisconnect)
      OnDisconnect();
  }
  // The host closes the connection; the reader notices.
  void HostCloses() {
    IsConnected = false;
    if (OnDisconnected)
      OnDisconnected();
  }
  // The reader delivers a chunk.
  void Receive(const std::string &chunk) { OnDataAvailable(chunk); }

private:
  bool connecting_ = false, cancelled_ = false;
};

class FakeView : public TSessionView {
public:
  std::map<int, std::string> Status;
  std::vector<std::string> StatusHistory; // every text of panel 2, in order
  std::string GoCaption = "&Go";
  std::string ChunkLabel;
  std::uint32_t Lamp = kLampFace;
  std::vector<std::uint32_t> LampHistory;
  bool EditorButton = false, TerminalEnabled = false, ConnectToCombo = true;
  int TitleSyncs = 0, EmulatorPageShown = 0, TerminalFocused = 0;
  bool Shrunk = false, ShrinkSwitch = false;
  std::vector<std::string> Messages;
  std::optional<std::string> CaptureName;
  TCaptureAnswer CaptureAnswer = TCaptureAnswer::Yes;
  int CaptureQuestions = 0;
  bool CaptureChecked = false;
  std::string TerminalText; // what the bridge showed in the terminal (BridgeTest)
  struct Launch {
    std::string Program, Argument, WorkFolder;
  };
  std::vector<Launch> Launches;
  std::function<void()> OnProcessMessages;

  void SetStatusText(int panel, const std::string &text) override {
    Status[panel] = text;
    if (panel == 2)
      StatusHistory.push_back(text);
  }
  void SetGoCaption(const std::string &caption) override { GoCaption = caption; }
  void SetChunkLabel(const std::string &text) override { ChunkLabel = text; }
  void SetLampColor(std::uint32_t color) override {
    Lamp = color;
    LampHistory.push_back(color);
  }
  void EnableEditorButton(bool enabled) override { EditorButton = enabled; }
  void EnableTerminal(bool enabled) override { TerminalEnabled = enabled; }
  void EnableConnectToCombo(bool enabled) override { ConnectToCombo = enabled; }
  void SyncConnectionsTitle() override { ++TitleSyncs; }
  void ShowEmulatorPage() override { ++EmulatorPageShown; }
  void FocusTerminal() override { ++TerminalFocused; }
  bool WindowShrunk() override { return Shrunk; }
  bool ShrinkOnSvcConnect() override { return ShrinkSwitch; }
  void ShrinkWindow() override { Shrunk = true; }
  void RestoreFullSize() override { Shrunk = false; }
  void ShowMessage(const std::string &text) override { Messages.push_back(text); }
  std::optional<std::string> AskCaptureFileName() override { return CaptureName; }
  TCaptureAnswer AskCaptureOverwrite() override {
    ++CaptureQuestions;
    return CaptureAnswer;
  }
  void SetCaptureChecked(bool checked) override { CaptureChecked = checked; }
  void LaunchEditor(const std::string &program, const std::string &argument,
                    const std::string &workFolder) override {
    Launches.push_back({program, argument, workFolder});
  }
  void ProcessMessages() override {
    if (OnProcessMessages)
      OnProcessMessages();
  }
  // The clipboard's text, and what was put on it.
  std::string Clipboard;
  std::vector<std::string> Copied;
  std::string ClipboardText() override { return Clipboard; }
  void CopyToClipboard(const std::string &text) override { Copied.push_back(text); }

  // The profile questions asked, the answer the user gives, what their settings hold as
  // allowed; OnQuestion runs while a question is open (a close may come then).
  std::vector<std::string> Questions;
  bool AllowAnswer = true;
  std::set<std::string> AllowedUses;
  std::function<void()> OnQuestion;
  bool AskAllow(const std::string &question) override {
    Questions.push_back(question);
    questionCancelled_ = false;
    if (OnQuestion)
      OnQuestion();
    return !questionCancelled_ && AllowAnswer;
  }
  void CancelQuestion() override { questionCancelled_ = true; }
  bool UseAllowed(const std::string &use) override { return AllowedUses.contains(use); }
  void RememberAllowed(const std::string &use) override { AllowedUses.insert(use); }

private:
  bool questionCancelled_ = false;
};

class FakeClock : public TClock {
public:
  TimePoint Time{std::chrono::hours(1)};
  std::chrono::milliseconds Slept{0};
  TimePoint Now() override { return Time; }
  void Sleep(std::chrono::milliseconds duration) override {
    Time += duration;
    Slept += duration;
  }
};

} // namespace loomway::testing
