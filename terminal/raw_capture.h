// The terminal control's raw capture: every block of received bytes goes to a file unchanged,
// escape sequences and control characters included, before the emulator sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace loomway {

enum class TIpCaptureMode { cmOff, cmOn, cmAppend };

class TRawCapture {
public:
  static constexpr const char *kDefaultFile = "RIDIZUVIV.ADU";

  TRawCapture() = default;
  TRawCapture(const TRawCapture &) = delete;
  TRawCapture &operator=(const TRawCapture &) = delete;
  ~TRawCapture();

  // cmAppend is only a request: once the file is open the mode reads cmOn.
  TIpCaptureMode Mode() const { return mode_; }
  // cmOn creates the file afresh; cmAppend opens an existing one at its end (cmAppend while on
  // changes nothing). A file that cannot be opened throws std::runtime_error and leaves
  // capture off.
  void SetMode(TIpCaptureMode mode);
  const std::string &FileName() const { return name_; }
  // A new name while capturing closes the old file and creates the new one afresh.
  void SetFileName(const std::string &name);
  // Writes a received block when capture is on.
  void Write(const std::uint8_t *data, std::size_t count);

private:
  TIpCaptureMode mode_ = TIpCaptureMode::cmOff;
  std::string name_ = kDefaultFile;
  std::FILE *file_ = nullptr;
};

} // namespace loomway
