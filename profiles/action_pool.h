// The Auto Login Actions scratch list without its window: pairs collected from terminal
// selections, edited in a grid, and copied into a profile by the Connections tab.
#pragma once

#include "profiles/connections_editor.h"

#include <memory>
#include <string>

namespace loomway {

class TActionPool {
public:
  // The list starts from the saved profile titled "ActionForm", when there is one.
  TActionPool() { FormCreate(); }

  std::unique_ptr<TLoomwaySetting> ActionPoolProfile;
  TActionGrid Grid;

  void FormCreate();
  // Refills the grid from the list.
  void FormResize();
  void ActionStringGridSetEditText(int column, int row, const std::string &text);
  void DeleteSelected();
  void ClearAll();
  // Closing the window drops the list; the next AddToActions starts a new one.
  void FormClose() { ActionPoolProfile.reset(); }
  // The copied selection becomes a new last See Text with an empty Action.
  void AddToActions(const std::string &selection);
};

} // namespace loomway
