#include "terminal/headless_terminal.h"

#include "terminal/terminal_emulator.h"

#include <algorithm>

namespace loomway {

HeadlessTerminal::HeadlessTerminal() = default;

HeadlessTerminal::~HeadlessTerminal() {
  if (emulator_ != nullptr) {
    emulator_->TerminalDestroyed(this);
  }
}

int HeadlessTerminal::Columns() const {
  return emulator_ != nullptr ? emulator_->Buffer().ColCount() : 0;
}
int HeadlessTerminal::Rows() const {
  return emulator_ != nullptr ? emulator_->Buffer().RowCount() : 0;
}

int HeadlessTerminal::ClientCols() const {
  const int cap = Columns() - ViewOriginCol + 1;
  return std::max(0, WindowCols > 0 ? std::min(WindowCols, cap) : cap);
}

int HeadlessTerminal::ClientRows() const {
  const int cap = Rows() - ViewOriginRow + 1;
  return std::max(0, WindowRows > 0 ? std::min(WindowRows, cap) : cap);
}

void HeadlessTerminal::SetColumns(int columns) {
  if (emulator_ == nullptr || columns <= 0 || columns == Columns()) {
    return;
  }
  emulator_->Buffer().tbSetColCount(columns);
  ViewOriginCol = 1;
  ViewOriginRow = 1;
}

void HeadlessTerminal::SetRows(int rows) {
  if (emulator_ != nullptr && rows > 0 && rows != Rows()) {
    emulator_->Buffer().tbSetRowCount(rows);
  }
}

void HeadlessTerminal::SetScrollbackRows(int rows) {
  if (emulator_ != nullptr && rows > 0) {
    emulator_->Buffer().tbSetSVRowCount(rows);
  }
}

void HeadlessTerminal::ClipToClient() {
  canvas_->SetClipRect({0, 0, ClientCols() * CellWidth, ClientRows() * CellHeight});
}

void HeadlessTerminal::Receive(const std::uint8_t *data, std::size_t count) {
  if (emulator_ == nullptr) {
    return;
  }
  emulator_->ProcessBlock(data, count);
  if (emulator_->NeedsUpdate()) {
    ClipToClient();
    emulator_->LazyPaint();
  }
}

void HeadlessTerminal::SendToHost(std::string_view bytes) {
  if (HostLink) {
    Sent.append(bytes);
  }
}

void HeadlessTerminal::SetEmulator(TIpTerminalEmulator *emulator) {
  if (emulator == emulator_) {
    return;
  }
  TIpTerminalEmulator *old = emulator_;
  if (old != nullptr) {
    svRows_ = old->Buffer().SVRowCount();
    rows_ = old->Buffer().RowCount();
    cols_ = old->Buffer().ColCount();
  }
  emulator_ = nullptr;
  if (old != nullptr) {
    old->SetTerminal(nullptr);
  }
  emulator_ = emulator;
  if (emulator == nullptr) {
    return;
  }
  emulator->SetTerminal(this);
  if (svRows_ > 0) {
    TIpTerminalBuffer &b = emulator->Buffer();
    b.tbSetSVRowCount(svRows_);
    b.tbSetRowCount(rows_);
    b.tbSetColCount(cols_);
  }
}

} // namespace loomway
