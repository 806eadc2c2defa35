/*
 * Writes each received block to the capture file while the mode is cmOn, flushing after every
 * block so the file stays current, and opens or closes that file as the mode or name changes.
 */
#include "terminal/raw_capture.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace loomway {

TRawCapture::~TRawCapture() {
  if (file_ != nullptr)
    std::fclose(file_);
}

void TRawCapture::Write(const std::uint8_t *data, std::size_t count) {
  if (mode_ == TIpCaptureMode::cmOn && file_ != nullptr) {
    std::fwrite(data, 1, count, file_);
    std::fflush(file_);
  }
}

void TRawCapture::SetMode(TIpCaptureMode mode) {
  if (mode == mode_ || (mode == TIpCaptureMode::cmAppend && mode_ == TIpCaptureMode::cmOn))
    return;
  if (mode_ == TIpCaptureMode::cmOn && file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  mode_ = mode;
  if (mode == TIpCaptureMode::cmOff)
    return;
  if (name_.empty())
    name_ = kDefaultFile;
  // cmAppend opens with r+b, so the file must already exist; a missing one fails and throws.
  file_ = std::fopen(name_.c_str(), mode == TIpCaptureMode::cmOn ? "wb" : "r+b");
  if (file_ == nullptr) {
    // errno is read at once, before building the message can change it.
    const int error = errno;
    mode_ = TIpCaptureMode::cmOff;
    throw std::runtime_error("Cannot open " + name_ + ": " + std::strerror(error));
  }
  if (mode == TIpCaptureMode::cmAppend) {
    std::fseek(file_, 0, SEEK_END);
    mode_ = TIpCaptureMode::cmOn;
  }
}

void TRawCapture::SetFileName(const std::string &name) {
  if (name == name_)
    return;
  if (mode_ != TIpCaptureMode::cmOff) {
    SetMode(TIpCaptureMode::cmOff);
    name_ = name;
    SetMode(TIpCaptureMode::cmOn);
  } else {
    name_ = name;
  }
}

} // namespace loomway
