// TableDefCheck: a table definition held to what Access writes, before its
// rows are read by it. Each problem is a phrase to follow the table's name.
#pragma once

#include <string>
#include <vector>

#include "jet/table/table_def.h"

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

// Columns unlike any Access writes in a Jet 4 file, though rows may still
// read by them: a type code it does not use (0x0D, 0xFF; it writes 0x01-0x0C,
// 0x0F, 0x10 and, in MSysAccessObjects, 0x11), a fixed column whose length
// is not its type's width. Either may be a type of Access's that we have not
// met, so they are findings only of a strict check.
std::vector<std::string> TableDefColumnProblems(const TableDef& def);

// Whether Access writes column type `code` in a Jet 4 file (see above).
bool AccessWritesType(std::uint8_t code);

// The length Access gives a column: its type's width for a fixed column of a
// type that has one, else the length stored. Readers take a fixed value's
// width from its type, so a compaction writing this length changes no value
// read.
std::uint16_t AccessColumnLength(const Column& column);

}  // namespace jet
