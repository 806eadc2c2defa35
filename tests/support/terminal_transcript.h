// What reached a terminal view, byte for byte as it came: the view's raw capture, read back.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "terminal/terminal_view.h"

namespace loomway::testing {

class TerminalTranscript {
public:
  TerminalTranscript(TTerminalView &view, std::string file) : view_(view), file_(std::move(file)) {
    view_.SetCaptureFile(file_);
    view_.SetCapture(TIpCaptureMode::cmOn);
  }
  // What came since the last Clear; bytes still queued are handed over first.
  std::string Text() { return Captured().substr(from_); }
  void Clear() { from_ = Captured().size(); }

private:
  std::string Captured() {
    view_.HandleData();
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TTerminalView &view_;
  std::string file_;
  std::size_t from_ = 0;
};

} // namespace loomway::testing
