// A public key as the tests put it into known_hosts: its type, its base64 text and its wire form.
#pragma once

#include <string>

#include "platform/ssh_known_hosts.h"

namespace loomway::testing {

struct TPublicKey {
  std::string Type, Text, Blob;

  // The known_hosts line (with its line end) that names `hosts` with this key.
  std::string LineFor(const std::string &hosts) const { return hosts + " " + Type + " " + Text + "\n"; }
};

// From "type base64" as MakeKeyFile returns it.
inline TPublicKey PublicKeyOf(const std::string &publicLine) {
  const std::size_t blank = publicLine.find(' ');
  TPublicKey key{publicLine.substr(0, blank), publicLine.substr(blank + 1), {}};
  Base64Decode(key.Text, key.Blob);
  return key;
}

} // namespace loomway::testing
