/*
 * Lists a database's objects by scanning the table defined on page 2, then answers lookups from
 * that list. Read finds five columns by name and passes each live row through SplitRow and
 * DecodeField; a row that fails goes to a second list and the scan goes on. The other methods only
 * filter entries_ through CatalogEntry's predicates and return copies in scan order.
 */
#include "jet/table/catalog.h"

#include "jet/table/database.h"

namespace jet {

Catalog Catalog::Read(PageFile& file) {
  TableDef def = ReadTableDef(file, kCatalogPage);
  // Positions within def.columns, which also index SplitRow's result; -1 means not found.
  int id = -1, parent = -1, name = -1, type = -1, flags = -1;
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    const std::string& n = def.columns[i].name;
    int idx = static_cast<int>(i);
    if (n == "Id") id = idx;
    else if (n == "ParentId") parent = idx;
    else if (n == "Name") name = idx;
    else if (n == "Type") type = idx;
    else if (n == "Flags") flags = idx;
  }
  if (id < 0 || parent < 0 || name < 0 || type < 0 || flags < 0) {
    throw JetError(ErrorKind::Corrupt, "catalog on page 2: MSysObjects lacks one of Id, ParentId, Name, Type, Flags");
  }
  // Null and every non-integer value become 0, so a null Flags reads as "not a system object".
  auto asInt = [](const Value& v) -> std::int64_t {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    return 0;
  };
  Catalog catalog;
  ForEachLiveRow(
      file, def,
      [&](const RowLocation& at, Bytes row) {
        std::string where =
            "catalog row on page " + std::to_string(at.row.page) + " row " + std::to_string(at.row.row);
        // The entry is appended last, so a row that throws midway leaves nothing in entries_.
        try {
          std::vector<RawField> fields = SplitRow(def, row, where);
          auto field = [&](int i) { return DecodeField(file, def.columns[i], fields[i], where); };
          CatalogEntry e;
          e.id = static_cast<std::int32_t>(asInt(field(id)));
          e.parentId = static_cast<std::int32_t>(asInt(field(parent)));
          Value n = field(name);
          if (const auto* s = std::get_if<std::string>(&n)) e.name = *s;
          // A stored 0x8001 decodes as -32767; the mask leaves 1, which equals kObjectTable.
          e.type = static_cast<std::int16_t>(asInt(field(type)) & 0x7FFF);
          e.flags = static_cast<std::uint32_t>(asInt(field(flags)));
          catalog.entries_.push_back(std::move(e));
        } catch (const JetError& error) {
          catalog.unreadable_.push_back({at.row, error.what()});
        }
      },
      [&](RowPointer at, const std::string& what) { catalog.unreadable_.push_back({at, what}); });
  return catalog;
}

std::vector<CatalogEntry> Catalog::Tables() const {
  std::vector<CatalogEntry> out;
  for (const auto& e : entries_)
    if (e.holdsDefinition()) out.push_back(e);
  return out;
}

std::vector<CatalogEntry> Catalog::UserTables() const {
  std::vector<CatalogEntry> out;
  for (const auto& e : entries_)
    if (e.isUserTable()) out.push_back(e);
  return out;
}

std::optional<CatalogEntry> Catalog::FindTable(const std::string& name) const {
  // The first match in scan order wins if a name occurs twice.
  for (const auto& e : entries_)
    if (e.isTable() && e.name == name) return e;
  return std::nullopt;
}

}  // namespace jet
