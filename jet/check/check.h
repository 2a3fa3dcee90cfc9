// The check: every structure of a file held to the format, findings only where certain.
// The front door of this layer: its public headers.
#pragma once

#include "jet/check/checker.h"
#include "jet/check/verify_database.h"
