// Any text as a stored PinPort phrase: opening it never crashes and never gives bytes that
// were not sealed; any phrase sealed opens to itself; a sealed text with any byte changed
// opens to nothing.
//
// Input: byte 0 chooses what the rest is (even: a stored text; odd: a phrase to seal, the
// next byte naming the position to damage).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/common/fuzz_check.h"
#include "fuzz/common/fuzz_folder.h"
#include "platform/secret_store.h"

namespace {

using loomway::fuzzing::Check;

using namespace loomway;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  static const bool keyed = [] {
    SetSecretKeyFile(fuzzing::FuzzFolder() / "secret.key");
    return true;
  }();
  (void)keyed;
  if (size < 2)
    return 0;
  const std::string_view rest(reinterpret_cast<const char *>(bytes + 2), size - 2);
  if (bytes[0] % 2 == 0) {
    const std::optional<std::string> opened = UnprotectSecret(rest);
    if (!IsProtectedSecret(rest))
      Check(opened == std::string(rest));
    return 0;
  }
  const std::string sealed = ProtectSecret(rest);
  Check(rest.empty() ? sealed.empty() : IsProtectedSecret(sealed));
  Check(sealed.find_first_of(";=\r\n") == std::string::npos);
  Check(UnprotectSecret(sealed) == std::string(rest));
  if (sealed.size() > kProtectedSecretPrefix.size()) {
    std::string damaged = sealed;
    const std::size_t at =
        kProtectedSecretPrefix.size() + bytes[1] % (sealed.size() - kProtectedSecretPrefix.size());
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    const std::optional<std::string> opened = UnprotectSecret(damaged);
    // Base64 leaves a few spare bits in the last character; a change there alone may still
    // decode to the same bytes, and then to the same phrase.
    Check(!opened || *opened == rest);
  }
  return 0;
}
