/*
 * Turns rows into tab-separated lines that stay equal when a compaction gives tables new ids.
 * IdsBefore pairs new ids with old ones by table name; RowText splits a row, decodes each field
 * and prints it, putting old ids back through that map. ReadAllRows runs it over every live row
 * and lets errors out, while RowTextAt runs it on one slot, takes unreadable long values as null
 * and turns any other JetError into nullopt.
 */
#include "row_text.h"

#include "jet/page/data_page.h"
#include "jet/table/database.h"
#include "jet/base/jet_error.h"
#include "jet/page/overflow_row.h"
#include "jet/table/row.h"
#include "jet/table/value_text.h"

namespace jet_fuzz {

namespace {

// The columns a compaction renumbers (see the compaction plan's tables).
bool HoldsObjectId(const std::string& table, const std::string& column) {
  // The table is checked as well as the column: another table may have an "Id" of its own, whose
  // values must print unchanged.
  if (table == "MSysObjects") return column == "Id" || column == "ParentId";
  return table == "MSysACEs" && column == "ObjectId";
}

}  // namespace

IdMap IdsBefore(const jet::Catalog& renumbered, const jet::Catalog& original) {
  // Only tables are renumbered, and a table's name is unique; other objects
  // may share a name (a form and a macro "Startup").
  std::map<std::string, std::int32_t> byName;
  for (const jet::CatalogEntry& entry : original.entries()) {
    if (entry.isTable()) byName.emplace(entry.name, entry.id);
  }
  IdMap ids;
  for (const jet::CatalogEntry& entry : renumbered.entries()) {
    if (!entry.isTable()) continue;
    // A table with id 40 in the original and 25 here gives 25 -> 40. One with no namesake gets no
    // entry, so its id prints as it stands.
    if (auto it = byName.find(entry.name); it != byName.end()) ids.emplace(entry.id, it->second);
  }
  return ids;
}

std::string RowText(jet::PageFile& file, const jet::TableDef& def, const std::string& table,
                    const IdMap& ids, jet::Bytes row, BrokenLongValues broken) {
  // Stands outside the try below, so a row that cannot be split throws even under AsNull.
  const std::vector<jet::RawField> fields = jet::SplitRow(def, row, "row");
  std::vector<jet::Value> values;
  for (std::size_t c = 0; c < fields.size(); ++c) {
    try {
      values.push_back(jet::DecodeField(file, def.columns[c], fields[c], "row"));
    } catch (const jet::JetError&) {
      if (broken == BrokenLongValues::Fail || !def.columns[c].isLongValue()) throw;
      // Keeps values in step with def.columns, which the printing loop reads with the same c.
      values.emplace_back(jet::Null{});
    }
  }
  std::string line;
  for (std::size_t c = 0; c < values.size(); ++c) {
    if (c != 0) line += '\t';
    const auto* id = std::get_if<std::int64_t>(&values[c]);
    if (id != nullptr && HoldsObjectId(table, def.columns[c].name)) {
      // An id missing from the map falls through and prints unchanged; with the empty map, every
      // id does.
      if (const auto before = ids.find(static_cast<std::int32_t>(*id)); before != ids.end()) {
        line += std::to_string(before->second);
        continue;
      }
    }
    line += jet::FormatValue(def.columns[c], values[c]);
  }
  return line;
}

std::optional<std::string> RowTextAt(jet::PageFile& file, const jet::TableDef& def, const std::string& table,
                                     const IdMap& ids, jet::RowPointer at) {
  try {
    const jet::DataPage page(file.Read(at.page));
    const jet::Bytes bytes = page.row(at.row);
    if (!page.slot(at.row).overflow()) return RowText(file, def, table, ids, bytes, BrokenLongValues::AsNull);
    jet::OverflowData data;
    if (!jet::FollowOverflowRow(file, page.owner(), bytes, data).empty()) return std::nullopt;
    return RowText(file, def, table, ids, data.bytes, BrokenLongValues::AsNull);
  } catch (const jet::JetError&) {
    return std::nullopt;
  }
}

std::vector<TableRows> ReadAllRows(jet::PageFile& file, const jet::Catalog& catalog, const IdMap& ids) {
  std::vector<TableRows> tables;
  for (const jet::CatalogEntry& entry : catalog.Tables()) {
    TableRows table{entry.name, jet::ReadTableDef(file, entry.tablePage()), {}};
    jet::ForEachLiveRow(file, table.def, [&](const jet::RowLocation& at, jet::Bytes row) {
      table.rows.push_back({at.row, RowText(file, table.def, table.name, ids, row)});
    });
    tables.push_back(std::move(table));
  }
  return tables;
}

}  // namespace jet_fuzz
