// The engine's base: errors, byte access, names and bytes in messages, the page size and page kinds, text encodings, RC4, the page-read hook.
// The front door of this layer: its public headers.
#pragma once

#include "jet/base/bytes.h"
#include "jet/base/format.h"
#include "jet/base/jet_error.h"
#include "jet/base/message_text.h"
#include "jet/base/page_observer.h"
#include "jet/base/rc4.h"
#include "jet/base/text.h"
