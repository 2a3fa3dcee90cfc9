#pragma once
// A drop-down list as wide as its longest item, whatever the width of its
// combo box: the port combo is 57 pixels wide, and a detected port such as
// /dev/ttyUSB0 was cut to "/d…B0" in a list no wider than that.

class QComboBox;

namespace printdesk {

// Keeps the list of `combo` wide enough as items come and go.
void FitListToItems(QComboBox* combo);

}  // namespace printdesk
