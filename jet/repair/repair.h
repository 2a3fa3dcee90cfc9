// The repair: what a damaged file still holds, salvaged into a sound copy, and the report of every change.
// The front door of this layer: its public headers.
#pragma once

#include "jet/repair/repair_report.h"
#include "jet/repair/salvage.h"
