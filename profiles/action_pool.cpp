#include "profiles/action_pool.h"

namespace loomway {

void TActionPool::FormCreate() {
  ActionPoolProfile = std::make_unique<TLoomwaySetting>("ActionForm");
}

void TActionPool::FormResize() {
  FillActionGrid(Grid, ActionPoolProfile ? ActionPoolProfile->GetActions() : std::string());
}

void TActionPool::ActionStringGridSetEditText(int column, int row, const std::string &text) {
  SetActionCell(Grid, ActionPoolProfile.get(), column, row, text);
}

void TActionPool::DeleteSelected() {
  if (!ActionPoolProfile || Grid.Row < 1 || Grid.Row >= Grid.RowCount())
    return;
  // Removes the first entry under that See Text; an empty See Text names none.
  const std::string &see = Grid.Cells[Grid.Row][0];
  if (!see.empty())
    ActionPoolProfile->SetAction(see, "");
  FormResize();
}

void TActionPool::ClearAll() {
  if (ActionPoolProfile)
    ActionPoolProfile->SetActions("");
  FormResize();
}

void TActionPool::AddToActions(const std::string &selection) {
  if (!ActionPoolProfile) {
    // The list was dropped with the window: start an empty one, not the saved "ActionForm".
    FormCreate();
    ActionPoolProfile->SetActions("");
  }
  ActionPoolProfile->SetActions(ActionPoolProfile->GetActions() + selection + "=\r\n");
  FormResize();
}

} // namespace loomway
