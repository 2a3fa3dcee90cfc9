// TableDefCheck: a table definition held to what Access writes, before its
// rows are read by it. Each problem is a phrase to follow the table's name.
#pragma once

#include <string>
#include <vector>

#include "jet/table_def.h"

namespace jet {

// The header's counts against the columns present: no more columns than the
// column count, column numbers and variable-length slots unique and within
// their counts (deleted columns keep theirs, so counts may exceed the
// columns listed, never fall short), the variable-length count within the
// column count, index columns the table has. Rows cannot be read by a
// definition with any of these.
std::vector<std::string> TableDefCountProblems(const TableDef& def);

// Bytes the model keeps but Access does not write: a length that disagrees
// with the contents, bytes after the column usage maps, another value than
// Access's at offset 12.
std::vector<std::string> TableDefByteProblems(const TableDef& def);

}  // namespace jet
