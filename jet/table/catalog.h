// Catalog: the objects listed in MSysObjects (tables, queries, links, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/base/format.h"
#include "jet/file/page_file.h"

namespace jet {

inline constexpr std::uint32_t kCatalogPage = 2;  // MSysObjects' table definition
inline constexpr std::int16_t kObjectTable = 1;
inline constexpr std::int16_t kObjectLinkedOdbc = 4;
inline constexpr std::int16_t kObjectQuery = 5;
inline constexpr std::int16_t kObjectLinkedTable = 6;
inline constexpr std::uint32_t kObjectSystemFlags = 0x80000002;

// A table's Id is the page of its definition; every other object's is a
// counter with the high bit set, or a container's (0x0F000000 and up).
inline bool IsTableDefinitionId(std::int64_t id) { return id > 0 && id < 0x01000000; }

struct CatalogEntry {
  std::int32_t id = 0;
  std::int32_t parentId = 0;
  std::string name;
  std::int16_t type = 0;   // without the high bit some files set
  std::uint32_t flags = 0;
  std::uint32_t tablePage() const { return static_cast<std::uint32_t>(id) & 0x00FFFFFF; }
  bool isTable() const { return type == kObjectTable; }
  bool isLinked() const { return type == kObjectLinkedTable || type == kObjectLinkedOdbc; }
  // Whether its id is the page of a definition of its own: a local table's,
  // or an ODBC link's, whose columns Access keeps in a local definition
  // (without rows) and renumbers with the tables.
  bool holdsDefinition() const { return isTable() || (type == kObjectLinkedOdbc && IsTableDefinitionId(id)); }
  bool isSystem() const { return (flags & kObjectSystemFlags) != 0; }
  // A table the user made: neither a system table nor a link.
  bool isUserTable() const { return isTable() && !isSystem(); }
};

// A live row of MSysObjects that could not be read, and why.
struct UnreadableCatalogRow {
  RowPointer at;
  std::string what;
};

class Catalog {
 public:
  // Reads every live row of MSysObjects. A row that cannot be read (an
  // overflow row leading outside the file, a row that does not split or
  // decode) is left out and listed in unreadable(): damage for the checker
  // to report and a repair to drop, not a reason to stop reading the rest.
  // Throws JetError(Corrupt) where MSysObjects itself cannot be read.
  static Catalog Read(PageFile& file);
  const std::vector<CatalogEntry>& entries() const { return entries_; }
  const std::vector<UnreadableCatalogRow>& unreadable() const { return unreadable_; }
  // The objects that hold a definition (local tables, system tables
  // included, and ODBC links; see holdsDefinition) in catalog order.
  std::vector<CatalogEntry> Tables() const;
  std::vector<CatalogEntry> UserTables() const;
  // A local table by exact name.
  std::optional<CatalogEntry> FindTable(const std::string& name) const;

 private:
  std::vector<CatalogEntry> entries_;
  std::vector<UnreadableCatalogRow> unreadable_;
};

}  // namespace jet
