// The platform under the engine: files (open, lock, positioned I/O, durable rename), the terminal, the command line.
// The front door of this layer: its public headers.
#pragma once

#include "jet/os/arguments.h"
#include "jet/os/file.h"
#include "jet/os/terminal.h"
