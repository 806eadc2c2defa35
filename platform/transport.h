// How a profile reaches its host: the protocol, and for SSH the login it brings.
#pragma once

#include <functional>
#include <string>

namespace loomway {

enum class TProtocol { Telnet, Ssh };

// The login of a profile for the SSH client.
struct TSshLogin {
  std::string User;         // empty: the configuration's, else the local user's name
  std::string KeyFile;      // a key file tried before the user's own; empty for none
  std::string Password;     // a remembered password, tried once before anyone is asked
  bool CanRemember = false; // the profile is saved, so a password may be remembered in it
  // After a login with a typed password: the password and whether "remember" was ticked. Runs
  // on the thread that called Connect, before the connection's events.
  std::function<void(const std::string &password, bool remember)> OnPasswordChoice;
};

} // namespace loomway
