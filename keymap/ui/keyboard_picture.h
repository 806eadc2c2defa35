// The key panel's picture of a PC keyboard, 577 x 138 pixels in 16 colours, drawn so that every
// key covers the cells that KeyCodeGrid gives it under the mapper's layout constants.
#pragma once

#include <QImage>

namespace loomway {

// Key faces are white with black lettering, so a bitwise AND with a colour tints the face and
// keeps the lettering; the case is grey.
QImage DrawKeyboardPicture();

} // namespace loomway
