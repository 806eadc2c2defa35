// Any bytes as the keyboard or character-set resource: loading never crashes, a resource that
// is not whole and well framed leaves the map empty, and the loaded map answers every lookup.
//
// Input: byte 0 chooses the map (even: keyboard, odd: character sets); the rest is the resource.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_check.h"
#include "resources/program_resources.h"
#include "terminal/terminal_maps.h"

namespace {

using loomway::fuzzing::Check;

using namespace loomway;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  if (size < 1)
    return 0;
  const TProgramResource resources[] = {
      {"IPVT100KEYMAP", bytes + 1, size - 1},
      {"IPVT100CHARSET", bytes + 1, size - 1},
  };
  const TResourceModule module(resources);
  if (bytes[0] % 2 == 0) {
    TIpKeyboardMapping map;
    map.LoadFromRes(module, "ipvt100keymap");
    const int count = map.Count();
    map.LoadFromRes(module, "IPVT100KEYMAP");
    Check(map.Count() == count);
    for (const char *key : {"VK_RETURN", "\\e[A", "", "Enter"})
      Check(map.GetValue(key).size() < 64);
  } else {
    TIpCharSetMapping map;
    map.LoadFromRes(module, "IPVT100CHARSET");
    std::vector<std::string> fonts;
    map.GetFontNames(fonts);
    Check(map.Count() > 0 || fonts.empty());
    std::string text;
    for (int c = 0; c < 256; ++c)
      text += static_cast<char>(c);
    for (const char *set : {"VT100-USASCII", "VT100-linedraw", "VT100-UK"}) {
      map.GenerateDrawScript(set, text);
      std::string font, piece;
      std::size_t drawn = 0;
      while (map.GetNextDrawCommand(font, piece))
        drawn += piece.size();
      Check(drawn == text.size());
    }
  }
  return 0;
}
