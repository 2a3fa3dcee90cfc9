#pragma once
// What a parallel port name typed or picked in the window stands for.

#include <string_view>

namespace printdesk {

enum class ParallelTarget { Lpt1, Lpt2, NoSuchPort, FilePath };

// "LPT" followed by digits, in any letter case, names a port, as it does on
// Windows; the console's machines have LPT1 and LPT2 only, so any other
// number ("LPT3", "lpt9", "LPT01") is a port they do not have, never a file
// to create. Every other text is a file path.
ParallelTarget ClassifyParallelName(std::string_view name);

}  // namespace printdesk
