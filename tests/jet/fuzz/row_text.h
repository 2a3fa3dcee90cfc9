// RowText: rows of a Jet 4 file as the text `jetutil dump` prints, comparable
// across a compaction, for the fuzz targets' row assertions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jet/catalog.h"
#include "jet/format.h"
#include "jet/page_file.h"
#include "jet/table_def.h"

namespace jet_fuzz {

// Object ids by name: a compaction renumbers tables' ids (their definition
// pages), so the columns that hold ids are compared through the names.
using ObjectNames = std::map<std::int32_t, std::string>;
ObjectNames NamesOf(const jet::Catalog& catalog);

struct TableRow {
  jet::RowPointer at;  // the row's home slot
  std::string line;    // every value as text, tab-separated
};

struct TableRows {
  std::string name;
  jet::TableDef def;
  std::vector<TableRow> rows;
};

// The row at home slot `at` as text, following an overflow row; nullopt
// where its slot, its way to its data or a value cannot be read.
std::optional<std::string> RowTextAt(jet::PageFile& file, const jet::TableDef& def, const std::string& table,
                                     const ObjectNames& names, jet::RowPointer at);

// The row whose bytes are `row` as text; throws JetError where a value
// cannot be read.
std::string RowText(jet::PageFile& file, const jet::TableDef& def, const std::string& table,
                    const ObjectNames& names, jet::Bytes row);

// Every live row of every local table (system tables included), read the
// way every reader of the engine reads them; throws JetError at the first
// table, row or value that cannot be read.
std::vector<TableRows> ReadAllRows(jet::PageFile& file, const jet::Catalog& catalog);

}  // namespace jet_fuzz
