// What the PinPort Decoder window shows for a typed time stamp, without the window.
#pragma once

#include <optional>
#include <string>

namespace loomway {

inline constexpr const char *kPinPortEmptyStamp = "  :  :  ";
inline constexpr const char *kPinPortCopiedHint = "Key copied to Clipboard";

struct TPinPortDecoderView {
  // Absent: the label, its hint and the clipboard keep what they had.
  std::optional<std::string> Label;
  std::optional<std::string> Hint;
  std::optional<std::string> Clipboard;
};

// The answer for the time stamp box's text (blanks in unfilled places).
TPinPortDecoderView PinPortDecoderChange(const std::string &stamp, bool version2, const std::string &phrase);

// Whether a key goes into the time stamp box: the first digit of hours, minutes and seconds
// takes 0 to 5 from the main keyboard; other keys and places pass.
bool PinPortStampKeyAccepted(int keyCode, int caretPosition);

} // namespace loomway
