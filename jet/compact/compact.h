// The compaction: the plan of the copy and the writers of its pages, run by the compactor.
// The front door of this layer: its public headers.
#pragma once

#include "jet/compact/compactor.h"
