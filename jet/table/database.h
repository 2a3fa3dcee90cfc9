// Database: an open Jet 4 file; its tables and their live rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jet/table/catalog.h"
#include "jet/file/page_file.h"
#include "jet/table/row.h"
#include "jet/table/table_def.h"
#include "jet/page/usage_map.h"

namespace jet {

// Where a live row was found: the slot that is the row's identity and the
// slot whose bytes hold its data (different for an overflow row).
struct RowLocation {
  RowPointer row;
  RowPointer data;
};

// Visits every live row of a table (see Database::ForEachRow). An overflow
// row whose way to its data is damaged throws JetError(Corrupt), or, where
// `damaged` is given, is passed to it with what is wrong and the scan goes on.
void ForEachLiveRow(PageFile& file, const TableDef& def,
                    const std::function<void(const RowLocation&, Bytes)>& visit,
                    const std::function<void(RowPointer, const std::string&)>& damaged = {});

class Database {
 public:
  // Opens read-only (locked against writers) and verifies the password
  // (case-sensitive; ignored, as Jet does, when the database has none).
  // Throws JetError: NotFound, InUse, Io, NotJet4, WrongPassword, Corrupt.
  static std::unique_ptr<Database> Open(const std::string& path, std::string_view password);

  // A second view of the same open database for another thread: its own
  // page source over the same file (see PageFile::Share), the same catalog.
  std::unique_ptr<Database> Share() const {
    return std::unique_ptr<Database>(new Database(file_->Share(), catalog_));
  }

  PageFile& file() { return *file_; }
  const Header& header() const { return file_->header(); }
  const Catalog& catalog() const { return catalog_; }
  std::vector<CatalogEntry> UserTables() const { return catalog_.UserTables(); }

  TableDef LoadTable(std::uint32_t tablePage) { return ReadTableDef(*file_, tablePage); }
  // Throws JetError(Corrupt) naming the table when it is not in the catalog.
  TableDef LoadTable(const std::string& name);

  // Calls visit for every live row of the table, in storage order (pages as
  // listed in its usage map, rows in slot order), with the row's bytes.
  // Overflow rows are followed to their data; rows they point at are not
  // visited twice.
  void ForEachRow(const TableDef& def,
                  const std::function<void(const RowLocation&, Bytes)>& visit);
  // The same with every row decoded.
  void ForEachRecord(const TableDef& def,
                     const std::function<void(const std::vector<Value>&)>& visit);
  std::uint64_t CountRows(const TableDef& def);

  // The global usage map: the pages that are free.
  UsageMap FreePages() { return UsageMap::Read(*file_, kGlobalUsageMap); }

 private:
  Database(std::unique_ptr<PageFile> file, Catalog catalog)
      : file_(std::move(file)), catalog_(std::move(catalog)) {}
  std::unique_ptr<PageFile> file_;
  Catalog catalog_;
};

}  // namespace jet
