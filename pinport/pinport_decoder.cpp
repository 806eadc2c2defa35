/*
 * Decides what the decoder window's label, hint and clipboard get for a typed stamp, and which
 * keys the stamp box takes.
 */
#include "pinport/pinport_decoder.h"

#include "pinport/pinport.h"

namespace loomway {

TPinPortDecoderView PinPortDecoderChange(const std::string &stamp, bool version2, const std::string &phrase) {
  TPinPortDecoderView view;
  if (!version2) {
    const int answer = PinPortV1Answer(stamp);
    // An unusable version 1 stamp clears the label, whereas an unusable version 2 stamp below
    // changes nothing at all.
    view.Label = answer < 0 ? std::string() : std::to_string(answer);
    return view;
  }
  const std::string answer = PinPortV2Answer(stamp, phrase);
  if (answer.empty())
    return view;
  view.Label = answer;
  view.Hint = kPinPortCopiedHint;
  view.Clipboard = answer + "\r";
  return view;
}

bool PinPortStampKeyAccepted(int keyCode, int caretPosition) {
  // Carets 0, 3 and 6 are the first digit places of "hh:mm:ss".
  const bool firstDigit = caretPosition == 0 || caretPosition == 3 || caretPosition == 6;
  return !(keyCode <= 57 && firstDigit && keyCode > 53);
}

} // namespace loomway
