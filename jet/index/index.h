// Index pages and trees: reading entries, walking a tree, laying out and building one.
// The front door of this layer: its public headers.
#pragma once

#include "jet/index/index_layout.h"
#include "jet/index/index_page.h"
#include "jet/index/index_page_writer.h"
#include "jet/index/index_tree.h"
#include "jet/index/index_tree_builder.h"
