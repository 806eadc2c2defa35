/*
 * Implements the screenless view host. The constructor gives the view a fixed cell size. The
 * client size falls back to the screen in cells whenever a side is not set. Host bytes go through
 * the view's printer port to the attached emulator, and any changes it then reports are painted at
 * once on the clipped canvas.
 */
#include "terminal/headless_terminal.h"

#include "terminal/terminal_emulator.h"

namespace loomway {

HeadlessTerminal::HeadlessTerminal() {
  view_.SetCellSize(kCellWidth, kCellHeight);
}

HeadlessTerminal::~HeadlessTerminal() = default;

void HeadlessTerminal::LinkHost() {
  view_.OnSendToHost = [this](std::string_view bytes) { Sent.append(bytes); };
}

void HeadlessTerminal::SetClientSize(int width, int height) {
  width_ = width;
  height_ = height;
  view_.Resized();
}

int HeadlessTerminal::ClientWidth() const {
  // A width of 0 means the screen's width: for example, 80 columns at a character width of 8 give
  // 640 pixels.
  return width_ > 0 ? width_ : view_.Columns() * view_.CharWidth();
}

int HeadlessTerminal::ClientHeight() const {
  return height_ > 0 ? height_ : view_.Rows() * view_.CharHeight();
}

void HeadlessTerminal::ClipToClient() {
  canvas_->SetClipRect(view_.TextRect());
}

void HeadlessTerminal::PaintEmulator(const std::function<void()> &paint) {
  ClipToClient();
  paint();
}

void HeadlessTerminal::Receive(const std::uint8_t *data, std::size_t count) {
  TIpTerminalEmulator *emulator = view_.Emulator();
  if (emulator == nullptr) {
    return;
  }
  // The printer port may keep a cut-off sequence back and pass it to the emulator with the next
  // block.
  view_.Printer().Process(*emulator, data, count);
  if (emulator->NeedsUpdate()) {
    ClipToClient();
    emulator->LazyPaint();
  }
}

} // namespace loomway
