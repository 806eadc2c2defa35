/*
 * Builds the Connections page inside the form's Connections tab and wires the form's hooks to it,
 * to the Auto Login Actions window and to the PinPort decoder. The lambdas hold the form by
 * reference and the panels by pointer, and the panels are children of the form or its tab.
 */
#include "profiles/ui/form_panels.h"

#include "app/session.h"
#include "app/ui/loomway_form.h"
#include "pinport/ui/pinport_decoder_form.h"
#include "profiles/ui/auto_login_action_form.h"
#include "profiles/ui/connections_tab.h"
#include "profiles/ui/panel_support.h"

#include <QApplication>
#include <QClipboard>
#include <QTabWidget>
#include <QVBoxLayout>

namespace loomway {

void AttachPanels(TLoomwayForm &form) {
  // Swaps RunHandler's error sink for the program's own error message instead of the plain message
  // box.
  PanelErrorDisplay = [](QWidget *parent, const QString &text) { ShowErrorMessage(parent, text); };

  auto *connections = new TConnectionsTab(form.Session().ExeFolder, form.ConnectionsTab);
  connections->setObjectName("Connections");
  auto *page = new QVBoxLayout(form.ConnectionsTab);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(connections);
  connections->ConnectToCombo = form.ConnectToCombo;
  connections->ConnectionOpen = [&form] { return form.Session().Connection().Connected(); };
  connections->KeyMapTable = [&form] { return &form.Session().KeyMapTable; };
  // The title sync goes through RunHandler, so an exception thrown while loading the profile shows
  // as a message and stops there.
  form.OnSyncConnectionsTitle = [connections](int index) {
    RunHandler(connections, [connections, index] { connections->SelectTitleIndex(index); });
  };

  auto *actions = new TAutoLoginActionForm(&form);
  actions->setObjectName("AutoLoginActionForm");
  connections->ActionPoolProfile = [actions] { return actions->ActionPoolProfile(); };
  // The form has copied the terminal's selection to the clipboard just before.
  form.OnAddToActions = [actions] { actions->AddToActions(Bytes(QApplication::clipboard()->text())); };

  form.OnPinPortDecoder = [&form] {
    // The decoder is made on the first call and found again among the form's children on later
    // ones.
    auto *decoder = form.findChild<TForm1 *>();
    if (!decoder) {
      decoder = new TForm1(&form);
      decoder->setObjectName("PinPortDecoder");
    }
    const TLoomwaySetting *profile = form.Session().CurrentProfile.get();
    // With no current profile the decoder opens without a phrase and the page stays where it is.
    if (!profile) {
      decoder->ShowWithPhrase(nullptr);
      return;
    }
    const std::string phrase = profile->GetPinPortPhrase();
    decoder->ShowWithPhrase(&phrase);
    // The page switches to the VT tab only when a profile supplied a phrase.
    form.PageControl1->setCurrentWidget(form.VTTab);
  };
}

} // namespace loomway
