// Catalog: the objects listed in MSysObjects (tables, queries, links, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/page_file.h"

namespace jet {

inline constexpr std::uint32_t kCatalogPage = 2;  // MSysObjects' table definition
inline constexpr std::int16_t kObjectTable = 1;
inline constexpr std::int16_t kObjectLinkedOdbc = 4;
inline constexpr std::int16_t kObjectQuery = 5;
inline constexpr std::int16_t kObjectLinkedTable = 6;
inline constexpr std::uint32_t kObjectSystemFlags = 0x80000002;

struct CatalogEntry {
  std::int32_t id = 0;
  std::int32_t parentId = 0;
  std::string name;
  std::int16_t type = 0;   // without the high bit some files set
  std::uint32_t flags = 0;
  std::uint32_t tablePage() const { return static_cast<std::uint32_t>(id) & 0x00FFFFFF; }
  bool isTable() const { return type == kObjectTable; }
  bool isLinked() const { return type == kObjectLinkedTable || type == kObjectLinkedOdbc; }
  bool isSystem() const { return (flags & kObjectSystemFlags) != 0; }
  // A table the user made: neither a system table nor a link.
  bool isUserTable() const { return isTable() && !isSystem(); }
};

class Catalog {
 public:
  // Reads every live row of MSysObjects. Throws JetError(Corrupt).
  static Catalog Read(PageFile& file);
  const std::vector<CatalogEntry>& entries() const { return entries_; }
  // Tables (local ones, system tables included) in catalog order.
  std::vector<CatalogEntry> Tables() const;
  std::vector<CatalogEntry> UserTables() const;
  // A local table by exact name.
  std::optional<CatalogEntry> FindTable(const std::string& name) const;

 private:
  std::vector<CatalogEntry> entries_;
};

}  // namespace jet
