// The database file: its header page, the page source over it (decrypted, cached, bounded) and the names of the engine's work files beside it.
// The front door of this layer: its public headers.
#pragma once

#include "jet/file/header.h"
#include "jet/file/page_file.h"
#include "jet/file/work_files.h"
