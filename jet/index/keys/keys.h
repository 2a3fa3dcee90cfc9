// Index keys: encoding a row's values as Access does per sort order, decoding them, and the weights learned from a database's own indexes.
// The front door of this layer: its public headers.
#pragma once

#include "jet/index/keys/index_key.h"
#include "jet/index/keys/index_key_decode.h"
#include "jet/index/keys/index_key_learned.h"
#include "jet/index/keys/learn_weights.h"
