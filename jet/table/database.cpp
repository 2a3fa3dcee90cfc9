/*
 * Opens a database and hands the live rows of its tables to callbacks. Open checks the password
 * before it reads the catalog that LoadTable searches by name. Row visits, decoded records and
 * counts all run on ForEachLiveRow, which walks the pages in the table's usage map and follows
 * overflow slots to their data. The Database methods pass it no damage handler, so a broken
 * overflow row ends their scan with an exception.
 */
#include "jet/table/database.h"

#include "jet/page/data_page.h"
#include "jet/page/overflow_row.h"

namespace jet {

void ForEachLiveRow(PageFile& file, const TableDef& def,
                    const std::function<void(const RowLocation&, Bytes)>& visit,
                    const std::function<void(RowPointer, const std::string&)>& damaged) {
  UsageMap used = UsageMap::Read(file, def.usedPages);
  for (std::uint32_t pageNo : used.pages()) {
    PageRef page = file.Read(pageNo);
    // Maps may list pages that were since given to another owner; those rows are not ours.
    if (page->bytes[0] != kPageData) continue;
    DataPage dp(page);
    if (dp.owner() != def.page) continue;
    for (std::size_t i = 0; i < dp.rowCount(); ++i) {
      const RowSlot& s = dp.slot(i);
      if (s.deleted()) continue;
      // Both pointers start at the same slot; only an overflow row changes data later, while row
      // keeps the slot that identifies it.
      RowLocation at{{pageNo, static_cast<std::uint8_t>(i)}, {pageNo, static_cast<std::uint8_t>(i)}};
      Bytes row = dp.row(i);
      if (!s.overflow()) {
        visit(at, row);
        continue;
      }
      if (!damaged) {
        const OverflowData moved = FollowOverflowRowOrThrow(file, def.page, at.row, row);
        at.data = moved.at;
        visit(at, moved.bytes);
        continue;
      }
      // With a handler, the problem comes back as text, empty on success, so one bad row does not
      // stop the scan. Exceptions from visit itself are not caught here.
      OverflowData moved;
      const std::string problem = FollowOverflowRow(file, def.page, row, moved);
      if (!problem.empty()) {
        damaged(at.row, "overflow row on page " + std::to_string(pageNo) + " row " + std::to_string(i) + ": " +
                            problem);
        continue;
      }
      at.data = moved.at;
      visit(at, moved.bytes);
    }
  }
}

std::unique_ptr<Database> Database::Open(const std::string& path, std::string_view password) {
  std::unique_ptr<PageFile> file = PageFile::Open(path);
  // Like Jet, a database without a password opens whatever password is given.
  if (file->header().hasPassword() && !file->header().VerifyPassword(password)) {
    throw JetError(ErrorKind::WrongPassword, password.empty() ? path + ": the database password is missing"
                                                              : path + ": wrong database password");
  }
  Catalog catalog = Catalog::Read(*file);
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Database>(new Database(std::move(file), std::move(catalog)));
}

TableDef Database::LoadTable(const std::string& name) {
  auto entry = catalog_.FindTable(name);
  // FindTable matches local tables only, so the name of a link or query ends here too.
  if (!entry) throw JetError(ErrorKind::Corrupt, "no table named \"" + name + "\" in the catalog");
  return ReadTableDef(*file_, entry->tablePage());
}

void Database::ForEachRow(const TableDef& def, const std::function<void(const RowLocation&, Bytes)>& visit) {
  ForEachLiveRow(*file_, def, visit);
}

void Database::ForEachRecord(const TableDef& def, const std::function<void(const std::vector<Value>&)>& visit) {
  ForEachLiveRow(*file_, def, [&](const RowLocation& at, Bytes row) {
    // Names the identifying slot even when the bytes came from another page.
    std::string where = "row on page " + std::to_string(at.row.page) + " row " + std::to_string(at.row.row);
    visit(DecodeRow(*file_, def, row, where));
  });
}

std::uint64_t Database::CountRows(const TableDef& def) {
  std::uint64_t n = 0;
  // Counts by a full scan; overflow rows are still followed, so damage there throws instead of
  // giving a number.
  ForEachLiveRow(*file_, def, [&](const RowLocation&, Bytes) { ++n; });
  return n;
}

}  // namespace jet
