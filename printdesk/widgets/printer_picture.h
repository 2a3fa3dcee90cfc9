#pragma once
// The glyph of the two line-print buttons.

#include <QPixmap>

namespace printdesk {

// A small printer, 16 by 16 pixels on a transparent ground.
QPixmap PrinterPicture();

}  // namespace printdesk
