// Tables: definitions (read, checked, written), what they say of their indexes, rows and their fields, the catalog, the open database, values as text.
// The front door of this layer: its public headers.
#pragma once

#include "jet/table/catalog.h"
#include "jet/table/database.h"
#include "jet/table/row.h"
#include "jet/table/row_frame.h"
#include "jet/table/table_def.h"
#include "jet/table/table_def_check.h"
#include "jet/table/table_indexes.h"
#include "jet/table/value_text.h"
