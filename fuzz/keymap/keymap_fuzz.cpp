// Any bytes as a key-settings file for Import, and as a typed or stored sequence. Nothing may
// crash; an imported table written out and read back is the same table; a decoded sequence
// encodes and decodes to itself; a key name read back names the same key.
//
// Input: byte 0 chooses what the rest is (even: a key-settings file; odd: a sequence).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/common/fuzz_check.h"
#include "fuzz/common/fuzz_folder.h"
#include "keymap/key_notation.h"
#include "keymap/key_panel_state.h"

namespace {

using loomway::fuzzing::Check;

using namespace loomway;

// "#$000" alone is read as the text "{null}", so a lone NUL byte comes back as that text.
std::string Stored(const std::string &bytes) {
  return bytes == std::string(1, '\0') ? std::string("{null}") : bytes;
}

void CheckSequence(std::string_view text) {
  const std::string bytes = DecodeSequence(text);
  Check(DecodeSequence(EncodeSequence(bytes)) == Stored(bytes));
  const std::string display = SequenceToDisplay(text);
  (void)DecodeSequence(DisplayToSequence(display));
  (void)DecodeSequence(DisplayToSequence(text));
  const TKeyChord chord = KeyFromName(text);
  if (chord.KeyCode != 0) {
    const TKeyChord again = KeyFromName(KeyName(chord.KeyCode, chord.Modifiers));
    Check(again.KeyCode == chord.KeyCode && again.Modifiers == chord.Modifiers);
  }
}

void CheckImport(std::string_view text) {
  const std::string file = fuzzing::FuzzFolder() / "keys.txt";
  if (std::FILE *out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  static TKeyMapTable edited, live, again;
  TKeyPanelState panel(edited);
  try {
    panel.ImportKeySettings(file, &live);
  } catch (const std::exception &) {
    return; // a file refused as a whole changes nothing
  }
  Check(edited.Entries == live.Entries);
  LoadKeyMapText(again, KeyMapToText(edited));
  for (int code = 1; code <= kKeyCodeCount; ++code)
    for (int state = 0; state < kShiftStateCount; ++state)
      Check(again.At(code, state) == Stored(edited.At(code, state)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  if (size < 1)
    return 0;
  const std::string_view rest(reinterpret_cast<const char *>(bytes + 1), size - 1);
  if (bytes[0] % 2 == 0)
    CheckImport(rest);
  else
    CheckSequence(rest);
  return 0;
}
