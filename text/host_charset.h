// The character set a host speaks, per profile: how its bytes 0x80-0xFF are shown and how text
// typed or pasted here is turned into bytes for it.
#pragma once

#include <string>
#include <string_view>

namespace loomway {

enum class THostCharSet {
  PcLineDrawing, // upper bytes drawn as line drawing; text goes out byte for byte (Latin-1)
  Latin1,        // upper bytes are ISO 8859-1; a character up to U+00FF goes out as one byte
  Utf8,          // the host reads and writes UTF-8
};

// UTF-8 text (what the clipboard and the keyboard give) as the host's bytes: unchanged for
// UTF-8; for the one-byte sets each character up to U+00FF as its byte and any other as "?".
// Malformed UTF-8 counts as one "?" per bad byte.
std::string HostBytesFromUtf8(std::string_view utf8, THostCharSet charSet);

// Pasted text with its line ends (LF, CR LF, CR) each made one CR, as a host's line input
// wants the Enter key.
std::string PasteLineEnds(std::string_view text);

} // namespace loomway
