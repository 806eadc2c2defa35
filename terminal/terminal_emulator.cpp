/*
 * Keeps a process-wide list of (terminal, emulator) pairs and the base emulator code that goes
 * through it. LinkTerminal records a pair and then tells both sides. UnlinkTerminal removes a pair
 * and, when asked, tells both sides to forget each other. The list is updated, and the emulator's
 * own pointer set or cleared, before those callbacks run, so the nested SetEmulator and
 * SetTerminal calls they cause find nothing left to do and return early.
 */
#include "terminal/terminal_emulator.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace loomway {

namespace {

struct TerminalLink {
  TTerminalControl *terminal;
  TIpTerminalEmulator *emulator;
};

// Used on the window thread only, like the terminals themselves.
std::vector<TerminalLink> &TerminalLinks() {
  static std::vector<TerminalLink> links;
  return links;
}

} // namespace

// A terminal already in the list keeps its pair, even with another emulator, and nothing is
// called; callers unlink first, as SetTerminal does.
void LinkTerminal(TTerminalControl *terminal, TIpTerminalEmulator *emulator) {
  auto &links = TerminalLinks();
  if (std::any_of(links.begin(), links.end(),
                  [&](const TerminalLink &l) { return l.terminal == terminal; })) {
    return;
  }
  links.push_back({terminal, emulator});
  terminal->SetEmulator(emulator);
  emulator->SetTerminal(terminal);
}

bool IsLinked(const TTerminalControl *terminal, const TIpTerminalEmulator *emulator) {
  const auto &links = TerminalLinks();
  return std::any_of(links.begin(), links.end(),
                     [&](const TerminalLink &l) { return l.terminal == terminal && l.emulator == emulator; });
}

// notify is false only from TerminalDestroyed, where the dying terminal must not be called.
void UnlinkTerminal(TTerminalControl *terminal, bool notify) {
  auto &links = TerminalLinks();
  auto it =
      std::find_if(links.begin(), links.end(), [&](const TerminalLink &l) { return l.terminal == terminal; });
  if (it == links.end()) {
    return;
  }
  TIpTerminalEmulator *emulator = it->emulator;
  // Erased before notifying, so the emulator's SetTerminal(nullptr) finds no pair left and does
  // not unlink again.
  links.erase(it);
  if (notify) {
    terminal->SetEmulator(nullptr);
    emulator->SetTerminal(nullptr);
  }
}

TIpTerminalEmulator::TIpTerminalEmulator(std::string telnetTermType)
    : TelnetTermType(std::move(telnetTermType)), buffer_(std::make_unique<TIpTerminalBuffer>(false)) {}

TIpTerminalEmulator::~TIpTerminalEmulator() {
  // Qualified, so the base version runs: it unlinks the terminal and tells it to drop this
  // emulator.
  TIpTerminalEmulator::SetTerminal(nullptr);
}

void TIpTerminalEmulator::HookCursorMoved() {
  buffer_->OnCursorMoved = [this](TIpTerminalBuffer &sender, int row, int col) {
    if (terminal_ != nullptr) {
      terminal_->CursorMoved(sender, row, col);
    }
  };
}

bool TIpTerminalEmulator::NeedsUpdate() {
  return buffer_->HasDisplayChanged() || buffer_->HasCursorMoved();
}

void TIpTerminalEmulator::SetTerminal(TTerminalControl *value) {
  if (value == terminal_) {
    return;
  }
  if (terminal_ != nullptr) {
    TTerminalControl *old = terminal_;
    // Cleared before unlinking, so the SetTerminal(nullptr) that UnlinkTerminal calls back finds
    // value == terminal_ and returns.
    terminal_ = nullptr;
    if (IsLinked(old, this)) { // a fallback emulator is not in the list
      UnlinkTerminal(old, true);
    }
  }
  // Set before LinkTerminal, whose callback SetTerminal(value) then returns at the first check.
  terminal_ = value;
  if (value == nullptr) {
    return;
  }
  if (value->Emulator() != nullptr && value->Emulator() != this) {
    UnlinkTerminal(value, true); // detaches the other emulator
  }
  LinkTerminal(value, this);
}

void TIpTerminalEmulator::TerminalDestroyed(TTerminalControl *terminal) {
  if (terminal == terminal_) {
    terminal_ = nullptr;
  }
  if (IsLinked(terminal, this)) {
    UnlinkTerminal(terminal, false);
  }
}

void TIpTerminalEmulator::SendChar(std::uint8_t ch, bool echoAllowed) {
  if (terminal_ == nullptr) {
    return;
  }
  if (echoAllowed && terminal_->HalfDuplex()) {
    // The byte goes through the emulator as if the host had sent it, which is the local echo.
    ProcessBlock(&ch, 1);
  }
  terminal_->SendToHost(std::string_view(reinterpret_cast<const char *>(&ch), 1));
}

} // namespace loomway
