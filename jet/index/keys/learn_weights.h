// LearnWeights: the weights that one file's intact index keys give the
// characters a sort order weighs apart (see index_key_learned.h), each with
// where it was seen. The repair encodes rebuilt keys with them; `jetutil
// weights` prints them for the script that gathers the published table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "jet/index/keys/index_key_learned.h"
#include "jet/file/page_file.h"
#include "jet/table/row.h"

namespace jet {

struct WeightSighting {
  std::string table;
  std::string index;
  RowPointer row;
  CharWeight weight;
};

// Aligns every entry of every index (system tables' too) that holds text in
// an order with learned weights with the row it points at, and calls seen()
// for each weight whose key agrees with its row outside the weights.
// Whatever cannot be read (a damaged table, tree or row) is passed over;
// only a catalog that cannot be read throws JetError.
void ForEachLearnedWeight(PageFile& file, const std::function<void(const WeightSighting&)>& seen);

// The weights of the whole file; a character seen with two has none.
LearnedWeights LearnWeights(PageFile& file);

}  // namespace jet
