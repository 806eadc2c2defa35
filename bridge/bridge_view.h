// What the editor bridge needs of the window: the session's view extends it. Every method is
// called on the window thread.
#pragma once

#include <string>
#include <string_view>

namespace loomway {

class TBridgeView {
public:
  virtual ~TBridgeView() = default;

  // StatusBar1: panel 1 shows the editor probe, panel 2 the session state.
  virtual void SetStatusText(int panel, const std::string &text) = 0;
  // Gives the terminal the keyboard focus.
  virtual void FocusTerminal() = 0;

  // The shrunk window size and the "&Shrink On Svc Connect" switch.
  virtual bool WindowShrunk() = 0;
  virtual bool ShrinkOnSvcConnect() = 0;
  virtual void ShrinkWindow() = 0;

  // A one-button message box.
  virtual void ShowMessage(const std::string &text) = 0;
  // Starts the item editor; the window may simply call StartDetached (bridge/data_folder.h).
  virtual void LaunchEditor(const std::string &program, const std::string &argument,
                            const std::string &workFolder) = 0;
  // Lets the window handle its pending events (and so the received chunks posted to it).
  virtual void ProcessMessages() = 0;
};

} // namespace loomway
