// Puts the panels into the main window: the Connections page on its tab, the hidden Auto Login
// Actions window, the PinPort Decoder (made on first use), and the form's hooks for
// "&PinPort Decoder", "&Add to Actions" and the title combo's selection.
#pragma once

namespace loomway {

class TLoomwayForm;

// Call once, after FormCreate has made the session.
void AttachPanels(TLoomwayForm &form);

} // namespace loomway
