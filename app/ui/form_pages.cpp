// The form's pages and tool windows: the Connections page on its tab, the hidden Auto Login
// Actions window and the PinPort Decoder (made on first use).
#include "app/session.h"
#include "app/ui/loomway_form.h"
#include "pinport/ui/pinport_decoder_form.h"
#include "profiles/ui/auto_login_action_form.h"
#include "profiles/ui/connections_tab.h"
#include "ui_support/window_support.h"

#include <QApplication>
#include <QClipboard>
#include <QTabWidget>
#include <QVBoxLayout>

namespace loomway {

void TLoomwayForm::ComposePages() {
  connections_ = new TConnectionsTab(session_->ExeFolder, ConnectionsTab);
  connections_->setObjectName("Connections");
  auto *page = new QVBoxLayout(ConnectionsTab);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(connections_);
  connections_->ConnectToCombo = ConnectToCombo;
  connections_->ConnectionOpen = [this] { return session_->Connection().Connected(); };
  connections_->KeyMapTable = [this] { return &session_->KeyMapTable; };
  connections_->ConnectToChanged = [this] { ChooseShownProfile(); };

  actions_ = new TAutoLoginActionForm(this);
  actions_->setObjectName("AutoLoginActionForm");
  connections_->ActionPoolProfile = [this] { return actions_->ActionPoolProfile(); };
}

void TLoomwayForm::SelectConnectionsTitle(int index) {
  RunHandler(connections_, [this, index] { connections_->SelectTitleIndex(index); });
}

void TLoomwayForm::AddSelectionToActions() {
  // Copy1Click has put the terminal's selection on the clipboard just before.
  actions_->AddToActions(Bytes(QApplication::clipboard()->text()));
}

void TLoomwayForm::PinPortDecoder1Click() {
  auto *decoder = findChild<TForm1 *>();
  if (!decoder) {
    decoder = new TForm1(this);
    decoder->setObjectName("PinPortDecoder");
  }
  const TLoomwaySetting *profile = session_->CurrentProfile.get();
  if (!profile) {
    decoder->ShowWithPhrase(nullptr);
    return;
  }
  const std::string phrase = profile->GetPinPortPhrase();
  decoder->ShowWithPhrase(&phrase);
  PageControl1->setCurrentWidget(VTTab);
}

} // namespace loomway
