/*
 * Keeps which binding the Key Sequence box edits, and writes typed sequences and imported key
 * settings into the edited key-map table, and also into the connection's table when one is passed.
 * ChooseKey sets the target that KeySequenceEditChange writes to, and KeySequenceEditExit clears
 * it.
 */
#include "keymap/key_panel_state.h"

#include "platform/text_file.h"
#include "text/text_case.h"

#include <algorithm>

namespace loomway {

TKeyDisplay TKeyPanelState::Describe(int keyCode, TShiftState modifiers) const {
  TKeyDisplay shown{KeyName(keyCode, modifiers), {}};
  if (keyCode >= 1 && keyCode <= kKeyCodeCount)
    shown.Sequence = SequenceToDisplay(EditKeyMapTable.At(keyCode, ShiftStateIndex(modifiers)));
  return shown;
}

// Code 0, as a click on a gap gives, clears the target, so later typing changes nothing.
bool TKeyPanelState::ChooseKey(int keyCode, int stateIndex) {
  if (keyCode == 0)
    EditKey.reset();
  else
    EditKey = TEditKey{keyCode, stateIndex};
  return keyCode != 16 && keyCode != 17 && keyCode != 18 && keyCode != 20;
}

void TKeyPanelState::KeySequenceEditChange(const std::string &text, TKeyMapTable *live) {
  if (!EditKey || EditKey->KeyCode < 1 || EditKey->KeyCode > kKeyCodeCount)
    return;
  const std::string bytes = DecodeSequence(DisplayToSequence(text));
  EditKeyMapTable.At(EditKey->KeyCode, EditKey->StateIndex) = bytes;
  if (live)
    live->At(EditKey->KeyCode, EditKey->StateIndex) = bytes;
}

void TKeyPanelState::ImportKeySettings(const std::string &fileName, TKeyMapTable *live) {
  std::string kept;
  // A key settings file holds at most a few thousand short lines; a far larger file is refused
  // whole rather than read line by line while the window waits.
  for (const std::string &line : SplitLines(ReadFileBytes(fileName, kMaxKeySettingsBytes))) {
    if (StartsWithText(line, "KEYMAP_EX-"))
      kept += line + "\r\n";
  }
  // Kept lines are joined again with CR LF, the line form KeyMapToText writes. LoadKeyMapText
  // replaces the whole table, so keys the file leaves out end up unbound.
  LoadKeyMapText(EditKeyMapTable, kept);
  if (live)
    LoadKeyMapText(*live, kept);
}

void TKeyPanelState::ExportKeySettings(const std::string &fileName) const {
  WriteFileAtomically(fileName, KeyMapToText(EditKeyMapTable), 0644);
}

} // namespace loomway
