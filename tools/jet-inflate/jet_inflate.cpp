// jet-inflate: grows a copy of a real Jet 4 database to a chosen size, for
// compaction tests and benchmarks: many rows, some deleted, and free pages.
//
//   jet-inflate [--long-every N] SRC DST MEGABYTES [TABLE]
//
// A TABLE named that has indexes or memo/OLE columns grows as
// indexed_growth.h describes (N: one new row in N keeps its long values).
// Otherwise the rows are copies of one live row of a user table without
// indexes (so no index has to learn about them) and without long values
// stored outside the row. They go on new data pages appended to the file;
// every tenth new page is left free. The table's usage map and the global
// usage map become reference maps (as Access makes them once a file
// outgrows inline maps), and the table's row count follows. The password comes from
// JETUTIL_PASSWORD.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "jet/page/data_page.h"
#include "jet/table/database.h"
#include "jet/page/long_value.h"
#include "jet/os/file.h"
#include "jet/page/usage_map_writer.h"
#include "jet/table/row.h"
#include "jet/page/usage_map.h"
#include "indexed_growth.h"

namespace {

using namespace jet;

constexpr std::uint32_t kFreeEvery = 10;   // one new page in ten stays free
constexpr std::uint32_t kDeleteEvery = 7;  // one new row in seven is deleted

struct Template {
  std::uint32_t table = 0;
  std::string name;
  std::vector<std::uint8_t> row;
};

// A row that can be copied as it is: no long value outside the row.
bool SelfContained(const TableDef& def, Bytes row) {
  std::vector<RawField> fields = SplitRow(def, row, "template row");
  for (std::size_t c = 0; c < def.columns.size(); ++c) {
    if (!def.columns[c].isLongValue() || !fields[c].present || fields[c].data.empty()) continue;
    if (ParseLongValueRef(fields[c].data, "template row").kind != LongValueKind::Inline) return false;
  }
  return true;
}

Template PickTemplate(Database& db, const std::string& wanted) {
  for (const CatalogEntry& t : db.UserTables()) {
    if (!wanted.empty() && t.name != wanted) continue;
    TableDef def = db.LoadTable(t.tablePage());
    if (!def.realIndexes.empty()) continue;
    Template found;
    db.ForEachRow(def, [&](const RowLocation&, Bytes row) {
      if (found.row.empty() && SelfContained(def, row)) found.row.assign(row.begin(), row.end());
    });
    if (found.row.empty()) continue;
    found.table = t.tablePage();
    found.name = t.name;
    return found;
  }
  throw JetError(ErrorKind::NotImplemented,
                 "no user table without indexes has a row to copy" + (wanted.empty() ? "" : " (" + wanted + ")"));
}

int Inflate(const std::string& src, const std::string& dst, std::uint64_t megabytes, const std::string& table) {
  const char* password = std::getenv("JETUTIL_PASSWORD");
  auto db = Database::Open(src, password ? password : "");
  PageFile& file = db->file();
  const Template tpl = PickTemplate(*db, table);
  const TableDef def = db->LoadTable(tpl.table);

  const std::uint32_t oldCount = file.pageCount();
  const std::uint64_t wantedPages = std::max<std::uint64_t>(megabytes * 1024 * 1024 / kPageSize, oldCount + 20);
  if (wantedPages >= 0xFFFFFF) throw JetError(ErrorKind::NotImplemented, "too large for Jet 4");
  const auto total = static_cast<std::uint32_t>(wantedPages);
  const std::uint32_t ranges = (total + kPagesPerMapPage - 1) / kPagesPerMapPage;
  // Map pages first: the table's, then the global map's.
  std::vector<std::uint32_t> tableMapPages, globalMapPages;
  for (std::uint32_t r = 0; r < ranges; ++r) tableMapPages.push_back(oldCount + r);
  for (std::uint32_t r = 0; r < ranges; ++r) globalMapPages.push_back(oldCount + ranges + r);
  const std::uint32_t firstNew = oldCount + 2 * ranges;

  const std::size_t rowSize = tpl.row.size();
  const std::size_t perPage = std::min<std::size_t>(255, (kPageSize - kDataPageRowTableOffset) / (rowSize + 2));
  if (perPage == 0) throw JetError(ErrorKind::NotImplemented, "the template row does not fit a page");

  std::vector<std::uint32_t> tablePages = UsageMap::Read(file, def.usedPages).pages();
  std::vector<std::uint32_t> freePages = UsageMap::Read(file, kGlobalUsageMap).pages();
  std::uint64_t liveAdded = 0, rowNumber = 0;
  auto isFree = [&](std::uint32_t p) { return (p - firstNew) % kFreeEvery == kFreeEvery - 1; };
  for (std::uint32_t p = firstNew; p < total; ++p) {
    if (isFree(p)) {
      freePages.push_back(p);
    } else {
      tablePages.push_back(p);
    }
  }

  auto out = File::CreateNew(dst);
  std::array<std::uint8_t, kPageSize> page{};
  auto put = [&](std::uint32_t number) {
    if (number != 0) file.TogglePageEncoding(number, page);
    out->WriteAt(std::uint64_t{number} * kPageSize, page);
  };

  for (std::uint32_t p = 0; p < oldCount; ++p) {
    file.ReadRaw(p, page);
    out->WriteAt(std::uint64_t{p} * kPageSize, page);
  }
  for (std::uint32_t p = firstNew; p < total; ++p) {
    page.fill(0);
    if (!isFree(p)) {
      page[0] = kPageData;
      page[1] = 0x01;
      PutU32(page, kDataPageOwnerOffset, tpl.table);
      std::vector<Bytes> rows(perPage, Bytes(tpl.row));
      std::vector<std::uint16_t> flags(perPage, 0);
      for (std::size_t i = 0; i < perPage; ++i) {
        if (++rowNumber % kDeleteEvery == 0) {
          // Access marks a deleted row with both flags, and other readers rely on it.
          flags[i] = kRowDeletedFlag | kRowOverflowFlag;
        } else {
          ++liveAdded;
        }
      }
      LayDataPageRows(page, rows, flags);
    }
    put(p);
  }
  std::sort(freePages.begin(), freePages.end());
  for (std::uint32_t r = 0; r < ranges; ++r) {
    WriteUsageMapPage(page, r, tablePages);
    put(tableMapPages[r]);
    // Pages past the end of the file count as free, as Access marks them.
    WriteUsageMapPage(page, r, freePages, total);
    put(globalMapPages[r]);
  }

  // The two map rows and the row count, patched in their pages.
  auto patchRow = [&](RowPointer at, const std::vector<std::uint32_t>& mapPages) {
    PageRef source = file.Read(at.page);
    page = source->bytes;
    DataPage dp(source);
    const RowSlot& s = dp.slot(at.row);
    if (!WriteReferenceMapRow(std::span<std::uint8_t>(page).subspan(s.start, s.end - s.start), mapPages)) {
      throw JetError(ErrorKind::NotImplemented, "the usage map row is too short for the reference map");
    }
    put(at.page);
  };
  patchRow(kGlobalUsageMap, globalMapPages);
  patchRow(def.usedPages, tableMapPages);
  PageRef tdef = file.Read(tpl.table);
  page = tdef->bytes;
  PutU32(page, 16, static_cast<std::uint32_t>(def.rowCount + liveAdded));
  put(tpl.table);
  out->Sync();
  std::printf("table: %s\nrows added: %llu\npages: %u\n", tpl.name.c_str(),
              static_cast<unsigned long long>(liveAdded), total);
  return 0;
}

constexpr const char* kUsage =
    "usage: jet-inflate [--long-every N] SRC DST MEGABYTES [TABLE]\n"
    "  copies the Jet 4 database SRC to DST (which must not exist) and grows the copy\n"
    "  to about MEGABYTES with copies of one live row of TABLE, some of them deleted,\n"
    "  and free pages. Without TABLE: the first user table without indexes that has a\n"
    "  row with no long value outside it. A TABLE with indexes or memo/OLE columns\n"
    "  gets distinct keys per copy and its indexes rebuilt; one copy in N (default 1)\n"
    "  keeps its long values on long-value pages. The password of\n"
    "  SRC comes from JETUTIL_PASSWORD. A test tool: DST is for tests and benchmarks.\n";

// The named table, when it needs the growth that keeps indexes and long values.
std::optional<CatalogEntry> NeedsIndexedGrowth(Database& db, const std::string& table) {
  if (table.empty()) return std::nullopt;
  for (const CatalogEntry& t : db.UserTables()) {
    if (t.name != table) continue;
    const TableDef def = db.LoadTable(t.tablePage());
    bool longValues = false;
    for (const Column& c : def.columns) longValues = longValues || c.isLongValue();
    if (def.realIndexes.empty() && !longValues) return std::nullopt;
    return t;
  }
  return std::nullopt;
}

int GrowIndexed(const std::string& src, const std::string& dst, inflate::GrowthOptions options,
                const std::string& table) {
  const char* password = std::getenv("JETUTIL_PASSWORD");
  auto db = Database::Open(src, password ? password : "");
  const std::optional<CatalogEntry> entry = NeedsIndexedGrowth(*db, table);
  if (!entry) {
    db.reset();
    return Inflate(src, dst, options.megabytes, table);
  }
  const inflate::GrowthResult grown = inflate::GrowIndexedTable(*db, *entry, dst, options);
  std::printf("table: %s\nrows added: %llu\nlong value bytes added: %llu\npages: %u\n", table.c_str(),
              static_cast<unsigned long long>(grown.rowsAdded),
              static_cast<unsigned long long>(grown.longValueBytes), grown.pages);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  inflate::GrowthOptions options;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--long-every" && i + 1 < argc) {
      options.longEvery = static_cast<std::uint32_t>(std::max(1ull, std::strtoull(argv[++i], nullptr, 10)));
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 3 || args.size() > 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    options.megabytes = std::strtoull(args[2].c_str(), nullptr, 10);
    return GrowIndexed(args[0], args[1], options, args.size() == 4 ? args[3] : "");
  } catch (const jet::JetError& e) {
    std::fprintf(stderr, "jet-inflate: %s\n", e.what());
    jet::File::Remove(args[1]);
    return 1;
  }
}
