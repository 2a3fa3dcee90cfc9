// The engine's boundary for programs (datatidy, jetutil): compaction by connection strings, as the Jet engine offered it.
// The front door of this layer: its public headers.
#pragma once

#include "jet/engine/connection_string.h"
#include "jet/engine/jet_engine.h"
