#include "row_text.h"

#include "jet/data_page.h"
#include "jet/database.h"
#include "jet/jet_error.h"
#include "jet/overflow_row.h"
#include "jet/row.h"
#include "jet/value_text.h"

namespace jet_fuzz {

namespace {

// The columns a compaction renumbers (see the compaction plan's tables).
bool HoldsObjectId(const std::string& table, const std::string& column) {
  if (table == "MSysObjects") return column == "Id" || column == "ParentId";
  return table == "MSysACEs" && column == "ObjectId";
}

}  // namespace

ObjectNames NamesOf(const jet::Catalog& catalog) {
  ObjectNames names;
  for (const jet::CatalogEntry& entry : catalog.entries()) names.emplace(entry.id, entry.name);
  return names;
}

std::string RowText(jet::PageFile& file, const jet::TableDef& def, const std::string& table,
                    const ObjectNames& names, jet::Bytes row) {
  const std::vector<jet::Value> values = jet::DecodeRow(file, def, row, "row");
  std::string line;
  for (std::size_t c = 0; c < values.size(); ++c) {
    if (c != 0) line += '\t';
    const auto* id = std::get_if<std::int64_t>(&values[c]);
    if (id != nullptr && HoldsObjectId(table, def.columns[c].name)) {
      const auto name = names.find(static_cast<std::int32_t>(*id));
      if (name != names.end()) {
        line += "id of " + name->second;
        continue;
      }
    }
    line += jet::FormatValue(def.columns[c], values[c]);
  }
  return line;
}

std::optional<std::string> RowTextAt(jet::PageFile& file, const jet::TableDef& def, const std::string& table,
                                     const ObjectNames& names, jet::RowPointer at) {
  try {
    const jet::DataPage page(file.Read(at.page));
    const jet::Bytes bytes = page.row(at.row);
    if (!page.slot(at.row).overflow()) return RowText(file, def, table, names, bytes);
    jet::OverflowData data;
    if (!jet::FollowOverflowRow(file, page.owner(), bytes, data).empty()) return std::nullopt;
    return RowText(file, def, table, names, data.bytes);
  } catch (const jet::JetError&) {
    return std::nullopt;
  }
}

std::vector<TableRows> ReadAllRows(jet::PageFile& file, const jet::Catalog& catalog) {
  const ObjectNames names = NamesOf(catalog);
  std::vector<TableRows> tables;
  for (const jet::CatalogEntry& entry : catalog.Tables()) {
    TableRows table{entry.name, jet::ReadTableDef(file, entry.tablePage()), {}};
    jet::ForEachLiveRow(file, table.def, [&](const jet::RowLocation& at, jet::Bytes row) {
      table.rows.push_back({at.row, RowText(file, table.def, table.name, names, row)});
    });
    tables.push_back(std::move(table));
  }
  return tables;
}

}  // namespace jet_fuzz
