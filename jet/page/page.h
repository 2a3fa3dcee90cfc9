// The structures on pages: data pages and their row offsets, overflow rows, long values, usage maps (read and written), packing rows into pages.
// The front door of this layer: its public headers.
#pragma once

#include "jet/page/data_page.h"
#include "jet/page/long_value.h"
#include "jet/page/overflow_row.h"
#include "jet/page/row_packing.h"
#include "jet/page/usage_map.h"
#include "jet/page/usage_map_writer.h"
