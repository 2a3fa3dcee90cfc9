#pragma once
// The console's typeface: a Song (Ming) face at a pixel size, as the window
// was drawn on a Chinese Windows.

#include <QFont>

namespace printdesk {

QFont ConsoleFont(int pixelSize);

}  // namespace printdesk
