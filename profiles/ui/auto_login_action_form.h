// The "Auto Login Actions" tool window: a scratch list of expect/send pairs collected from
// terminal selections with "&Add to Actions", copied into a profile by "<< Actions".
#pragma once

#include "profiles/action_pool.h"

#include <QWidget>

class QAction;
class QMenu;

namespace loomway {

class TActionStringGrid;

class TAutoLoginActionForm : public QWidget {
  Q_OBJECT
public:
  explicit TAutoLoginActionForm(QWidget *parent = nullptr);

  TActionPool Pool;

  TActionStringGrid *ActionStringGrid = nullptr;
  QMenu *PopupMenu1 = nullptr;
  QAction *Delete1 = nullptr;   // "&Delete Entry"
  QAction *ClearAll1 = nullptr; // "&Clear All"

  // The list "<< Actions" copies, or null after the window was closed.
  const TLoomwaySetting *ActionPoolProfile() const { return Pool.ActionPoolProfile.get(); }

  void FormResize();
  void Delete1Click();
  void ClearAll1Click();
  // The terminal's copied selection becomes a new See Text; the window shows itself.
  void AddToActions(const std::string &selection);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
};

} // namespace loomway
