// RowText: rows of a Jet 4 file as the text `jetutil dump` prints, comparable
// across a compaction, for the fuzz targets' row assertions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jet/table/catalog.h"
#include "jet/base/format.h"
#include "jet/file/page_file.h"
#include "jet/table/table_def.h"

namespace jet_fuzz {

// A compaction renumbers tables' ids (their definition pages), and with
// them the columns that hold ids: a copy's rows are compared with the ids
// they had, each mapped back through the object's name.
using IdMap = std::map<std::int32_t, std::int32_t>;
// The ids of `renumbered`'s objects as `original` gives them.
IdMap IdsBefore(const jet::Catalog& renumbered, const jet::Catalog& original);

struct TableRow {
  jet::RowPointer at;  // the row's home slot
  std::string line;    // every value as text, tab-separated
};

struct TableRows {
  std::string name;
  jet::TableDef def;
  std::vector<TableRow> rows;
};

// How a long value that cannot be read is taken.
enum class BrokenLongValues { Fail, AsNull };

// The row whose bytes are `row` as text; throws JetError where a value
// cannot be read (a long value: unless taken as null, as a repair does).
std::string RowText(jet::PageFile& file, const jet::TableDef& def, const std::string& table, const IdMap& ids,
                    jet::Bytes row, BrokenLongValues broken = BrokenLongValues::Fail);

// The row at home slot `at` as text, following an overflow row, with long
// values that cannot be read as null; nullopt where its slot, its way to
// its data or another value cannot be read.
std::optional<std::string> RowTextAt(jet::PageFile& file, const jet::TableDef& def, const std::string& table,
                                     const IdMap& ids, jet::RowPointer at);

// Every live row of every local table (system tables included), read the
// way every reader of the engine reads them; throws JetError at the first
// table, row or value that cannot be read.
std::vector<TableRows> ReadAllRows(jet::PageFile& file, const jet::Catalog& catalog, const IdMap& ids = {});

}  // namespace jet_fuzz
