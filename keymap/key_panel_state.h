// The key panel's handlers without the window: what the two boxes show for a key, which binding
// the Key Sequence box edits, typing a sequence, and import and export of key settings.
#pragma once

#include "keymap/key_notation.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace loomway {

struct TKeyDisplay {
  std::string KeyName;  // "Type Key Here>>" box
  std::string Sequence; // Key Sequence box, in edit-box form
};

struct TEditKey {
  int KeyCode = 0;
  int StateIndex = 0;
};

class TKeyPanelState {
public:
  explicit TKeyPanelState(TKeyMapTable &editKeyMapTable) : EditKeyMapTable(editKeyMapTable) {}

  TKeyMapTable &EditKeyMapTable;
  // The binding the Key Sequence box edits; set by a click on the picture.
  std::optional<TEditKey> EditKey;

  TKeyDisplay Describe(int keyCode, TShiftState modifiers) const;
  // Returns whether the focus moves to the Key Sequence box (not for the modifiers and Caps Lock).
  bool ChooseKey(int keyCode, int stateIndex);
  void KeySequenceEditExit() { EditKey.reset(); }
  // The user typed text in the Key Sequence box. live: the connection's table when the edited
  // profile is the connected one, so the binding works at once; else null.
  void KeySequenceEditChange(const std::string &text, TKeyMapTable *live);
  // Replaces the edited bindings (and the live ones, when given) by the key-map lines of a file;
  // a file that is not plain or holds more than kMaxKeySettingsBytes is refused, naming it.
  static constexpr std::size_t kMaxKeySettingsBytes = 1 << 20;
  void ImportKeySettings(const std::string &fileName, TKeyMapTable *live);
  void ExportKeySettings(const std::string &fileName) const;
};

} // namespace loomway
