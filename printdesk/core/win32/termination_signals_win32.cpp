/*
 * Offers no descriptor to watch, so there is nothing to take.
 */
#include "printdesk/core/termination_signals.h"

namespace printdesk {

int CatchTerminationSignals() { return -1; }

void TakeTerminationSignals(int) {}

}  // namespace printdesk
