// Damaged copies of real databases: each kind of damage to each structure
// gives a clear finding or error naming it, never a crash (these run under
// AddressSanitizer and UndefinedBehaviorSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "jet/check/checker.h"
#include "jet/engine/connection_string.h"
#include "jet/page/data_page.h"
#include "jet/table/database.h"
#include "jet/index/index_page.h"
#include "jet/engine/jet_engine.h"
#include "jet/base/jet_error.h"
#include "jet/page/long_value.h"
#include "jet/table/row.h"
#include "jet/table/table_def_format.h"
#include "jet/page/usage_map.h"
#include "jet/table/value_text.h"
#include "jet/check/verify_database.h"
#include "tests/support/scratch_dir.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using ByteVec = std::vector<std::uint8_t>;

// A writable copy of a fixture in its own temporary folder.
class DamagedCopy {
 public:
  explicit DamagedCopy(const std::string& fixture) : path_(dir_ / fixture) {
    fs::copy_file(fs::path(FIXTURES_DIR) / "jet4" / fixture, path_);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  }

  std::string path() const { return path_.string(); }
  void Write(std::uint64_t offset, const ByteVec& bytes) {
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::uint8_t Read(std::uint64_t offset) {
    std::ifstream f(path_, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    return static_cast<std::uint8_t>(f.get());
  }
  void Truncate(std::uint64_t size) { fs::resize_file(path_, size); }
  void Append(const ByteVec& bytes) {
    std::ofstream f(path_, std::ios::binary | std::ios::app);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  test_support::ScratchDir dir_{"checker-corruption-"};
  fs::path path_;
};

ByteVec Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

std::uint64_t PageOffset(std::uint32_t page) { return std::uint64_t{page} * kPageSize; }

// File offset of a row's first byte.
std::uint64_t RowOffset(Database& db, RowPointer at) {
  DataPage page(db.file().Read(at.page));
  return PageOffset(at.page) + page.slot(at.row).start;
}

// Sets or clears a page's bit in the usage map stored in row mapRow.
void SetMapBit(Database& db, DamagedCopy& copy, RowPointer mapRow, std::uint32_t page, bool on) {
  const UsageMap map = UsageMap::Read(db.file(), mapRow);
  std::uint64_t byteOffset = 0;
  std::uint32_t bit = 0;
  if (map.kind() == kUsageMapInline) {
    ASSERT_GE(page, map.startPage());
    bit = page - map.startPage();
    byteOffset = RowOffset(db, mapRow) + 5 + bit / 8;
  } else {
    const std::uint32_t mapPage = map.mapPages().at(page / kPagesPerMapPage);
    ASSERT_NE(mapPage, 0u);
    bit = page % kPagesPerMapPage;
    byteOffset = PageOffset(mapPage) + 4 + bit / 8;
  }
  std::uint8_t value = copy.Read(byteOffset);
  const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
  value = on ? (value | mask) : (value & ~mask);
  copy.Write(byteOffset, {value});
}

// What the checker says of a file: its findings, or the error it stopped at.
std::string Outcome(const std::string& path, const std::string& password = "") {
  try {
    const DatabaseReport report = VerifyDatabase(path, password);
    std::string all;
    for (const std::string& f : report.findings) all += f + "\n";
    return all.empty() ? "clean" : all;
  } catch (const JetError& e) {
    return std::string("error: ") + e.what();
  }
}

// The first live row of a user table that has at least two rows on a page.
struct TableRows {
  TableDef def;
  std::vector<RowLocation> rows;
};
TableRows LoadRows(Database& db, const std::string& table) {
  TableRows t{db.LoadTable(table), {}};
  db.ForEachRow(t.def, [&](const RowLocation& at, Bytes) { t.rows.push_back(at); });
  return t;
}

// Marks a row deleted in its page's row table, as Access deletes a row.
void DeleteRow(DamagedCopy& copy, RowPointer row) {
  const std::uint64_t flagByte = PageOffset(row.page) + kDataPageRowTableOffset + 2 * std::uint64_t{row.row} + 1;
  copy.Write(flagByte, {static_cast<std::uint8_t>(copy.Read(flagByte) | (kRowDeletedFlag >> 8))});
}

// The live rows of MSysObjects with the name each gives.
std::vector<std::pair<RowPointer, std::string>> CatalogRows(Database& db) {
  const TableDef def = db.LoadTable(kCatalogPage);
  std::size_t name = 0;
  while (def.columns.at(name).name != "Name") ++name;
  std::vector<std::pair<RowPointer, std::string>> rows;
  db.ForEachRow(def, [&](const RowLocation& at, Bytes row) {
    const Value value = DecodeRow(db.file(), def, row, "catalog row").at(name);
    rows.emplace_back(at.row, std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "");
  });
  return rows;
}

// The bytes that a table's header field at offset holds on its definition page.
void PatchDefinition(Database& db, DamagedCopy& copy, const std::string& table, std::size_t offset,
                     const ByteVec& bytes) {
  copy.Write(PageOffset(db.catalog().FindTable(table)->tablePage()) + offset, bytes);
}

// The first live row of a table, its file offset and its length.
struct RowExtent {
  std::uint64_t offset = 0;
  std::size_t size = 0;
};
RowExtent FirstRow(Database& db, const std::string& table) {
  const TableRows t = LoadRows(db, table);
  const RowPointer at = t.rows.at(0).data;
  DataPage page(db.file().Read(at.page));
  return {PageOffset(at.page) + page.slot(at.row).start, page.row(at.row).size()};
}

// Where in the file a row's reference to a long value stored on pages of
// its own is, for the first such value of each data page of a table.
std::vector<std::pair<std::uint32_t, std::uint64_t>> StoredLongValueRefs(Database& db, const std::string& table) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> refs;  // page, file offset
  {
    const TableDef def = db.LoadTable(table);
    db.ForEachRow(def, [&](const RowLocation& at, Bytes row) {
      if (!refs.empty() && refs.back().first == at.data.page) return;
      const std::vector<RawField> fields = SplitRow(def, row, "row");
      for (std::size_t c = 0; c < def.columns.size(); ++c) {
        const Bytes field = fields[c].data;
        if (!def.columns[c].isLongValue() || field.size() < kLongValueHeaderSize || (field[3] & 0x80) != 0) continue;
        const std::uint64_t start = DataPage(db.file().Read(at.data.page)).slot(at.data.row).start;
        refs.emplace_back(at.data.page, PageOffset(at.data.page) + start + static_cast<std::uint64_t>(field.data() - row.data()));
        return;
      }
    });
  }
  return refs;
}

// Pages of pseudo-random bytes, the same on every platform.
ByteVec RandomPages(std::size_t count) {
  std::mt19937 random(12);
  ByteVec bytes(count * kPageSize);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random() >> 24);
  return bytes;
}

// A memo or OLE column's entry in its table's list of column usage maps.
struct ColumnMapEntry {
  ColumnUsageMap maps;
  std::uint64_t offset = 0;  // in the file
};
ColumnMapEntry FindColumnMaps(Database& db, std::uint32_t tablePage, const std::string& column) {
  const TableDef def = db.LoadTable(tablePage);
  // Access ends the list with its end marker, at the definition's length;
  // entries are 2 bytes of column number and two 4-byte row pointers.
  EXPECT_EQ(def.pages.size(), 1u);
  EXPECT_TRUE(def.columnMapsEnded && def.trailing.empty());
  std::uint16_t number = 0xFFFF;
  for (const Column& c : def.columns) {
    if (c.name == column) number = c.number;
  }
  const std::uint64_t listStart = def.length - 2 - 10 * def.columnMaps.size();
  for (std::size_t i = 0; i < def.columnMaps.size(); ++i) {
    if (def.columnMaps[i].column == number) return {def.columnMaps[i], PageOffset(tablePage) + listStart + 10 * i};
  }
  ADD_FAILURE() << "no usage maps for column " << column;
  return {};
}

ColumnUsageMap CatalogColumnMaps(Database& db, const std::string& column) {
  return FindColumnMaps(db, kCatalogPage, column).maps;
}

// A memo or OLE value stored as a chain of at least two rows.
std::optional<std::vector<RowPointer>> FindLongValueChain(Database& db) {
  for (const CatalogEntry& table : db.catalog().Tables()) {
    const TableDef def = db.LoadTable(table.tablePage());
    std::optional<std::vector<RowPointer>> found;
    db.ForEachRow(def, [&](const RowLocation&, Bytes row) {
      if (found) return;
      const auto fields = SplitRow(def, row, "row");
      for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (!def.columns[c].isLongValue() || !fields[c].present) continue;
        const LongValueRef ref = ParseLongValueRef(fields[c].data, "field");
        if (ref.kind != LongValueKind::Chain) continue;
        std::vector<RowPointer> chain;
        ForEachLongValueRow(db.file(), ref, "field", [&](RowPointer p, Bytes) { chain.push_back(p); });
        if (chain.size() >= 2) {
          found = chain;
          return;
        }
      }
    });
    if (found) return found;
  }
  return std::nullopt;
}

struct Case {
  const char* name;
  const char* fixture;
  std::function<void(Database& pristine, DamagedCopy& copy)> damage;
  // The finding, one whole line, that names this damage (where it breaks
  // more, such as the index entries of rows it loses, those further
  // findings are not what the case is for), or the error it stops at, with
  // the copy's path as <file>.
  const char* expected;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"truncated to half its pages", "testV2000.mdb",
       [](Database& db, DamagedCopy& c) { c.Truncate(PageOffset(db.file().pageCount() / 2)); },
       "table definition on page 30: table \"Table2\": page 708 is past the end of the file (371 pages)"},
      {"truncated inside a page", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { c.Truncate(PageOffset(db.file().pageCount()) - 100); },
       "header on page 0: file size 135068 is not a whole number of 4096-byte pages"},
      {"truncated to the header", "delTestV2000.mdb", [](Database&, DamagedCopy& c) { c.Truncate(kPageSize); },
       "error: page 2 is past the end of the file (1 pages)"},
      {"header names another Jet version", "delTestV2000.mdb",
       [](Database&, DamagedCopy& c) { c.Write(0x14, {0x07}); },
       "error: <file> is an ACE (Access 2007 or later, .accdb) database, not a Jet 4 database"},
      {"table definition page overwritten", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const std::uint32_t page = db.catalog().FindTable("Table")->tablePage();
         c.Write(PageOffset(page), {kPageData});
       },
       "table definition on page 23: table \"Table\": table definition on page 23: page 23 has type 1, not a "
       "table definition"},
      {"table definition points its page map at a missing row", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const std::uint32_t page = db.catalog().FindTable("Table")->tablePage();
         c.Write(PageOffset(page) + 55, Le32(RowPointer{db.LoadTable("Table").usedPages.page, 200}.raw()));
       },
       "usage map on page 24: the page map of table \"Table\": usage map at page 24 row 200: row pointer to "
       "missing row 200 of page 24"},
      {"page map loses a page of rows", "compIndexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableRows t = LoadRows(db, "Table1");
         SetMapBit(db, c, t.def.usedPages, t.rows.front().row.page, false);
       },
       "table definition on page 15: table \"Table1\" records 512 rows, its pages hold 361"},
      {"page map takes another table's page", "compIndexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableDef def = db.LoadTable("Table1");
         const TableDef catalog = db.LoadTable(kCatalogPage);
         const UsageMap catalogPages = UsageMap::Read(db.file(), catalog.usedPages);
         SetMapBit(db, c, def.usedPages, catalogPages.pages().front(), true);
       },
       "data page on page 14: the page map of table \"Table1\" lists it, but it belongs to table definition 2"},
      {"global map frees a page in use", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableRows t = LoadRows(db, "Table");
         SetMapBit(db, c, kGlobalUsageMap, t.rows.front().row.page, true);
       },
       "usage map on page 1: the global usage map marks page 31 free, but it holds the rows of table \"Table\""},
      {"row offsets out of order", "compIndexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         // Rows are laid out from the end of the page down; row 1 starting
         // inside row 0 leaves it no room.
         const TableRows t = LoadRows(db, "Table1");
         const std::uint32_t number = t.rows.front().row.page;
         DataPage page(db.file().Read(number));
         const auto start = static_cast<std::uint16_t>(page.slot(0).start + 2);
         c.Write(PageOffset(number) + kDataPageRowTableOffset + 2,
                 {static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(start >> 8)});
       },
       "data page on page 17: table \"Table1\": data page 17: row 1 has offset 4073 outside [316, 4071]"},
      {"data page free-space field", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableRows t = LoadRows(db, "Table");
         c.Write(PageOffset(t.rows.front().row.page) + kDataPageFreeSpaceOffset, {0x00, 0x00});
       },
       "data page on page 31: free space field says 0, the row table leaves 4046"},
      {"row offset past the page", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableRows t = LoadRows(db, "Table");
         c.Write(PageOffset(t.rows.front().row.page) + kDataPageRowTableOffset, {0x02, 0x00});
       },
       "data page on page 31: table \"Table\": data page 31: row 0 has offset 2 outside [20, 4096]"},
      {"row count past what a row pointer numbers", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableRows t = LoadRows(db, "Table");
         c.Write(PageOffset(t.rows.front().row.page) + kDataPageRowCountOffset, {0x2C, 0x01});  // 300
       },
       "data page on page 31: table \"Table\": data page 31: row count 300 is more than a row pointer can "
       "number (256)"},
      {"row whose column count is impossible", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableRows t = LoadRows(db, "Table");
         c.Write(RowOffset(db, t.rows.front().data), {0xFF, 0x7F});
       },
       "row on page 31: row 31:0 of table \"Table\" claims 32767 columns, its table has at most 2"},
      {"overflow row points at a live row", "overflowTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableRows t = LoadRows(db, "Table1");
         const RowLocation* moved = nullptr;
         for (const RowLocation& r : t.rows) {
           if (!(r.row == r.data)) moved = &r;
         }
         ASSERT_NE(moved, nullptr) << "fixture has no overflow row";
         const RowLocation* other = &t.rows.front() == moved ? &t.rows.back() : &t.rows.front();
         ByteVec pointer = Le32(other->row.raw());  // row byte first, then the page
         c.Write(RowOffset(db, moved->row), {other->row.row, pointer[1], pointer[2], pointer[3]});
       },
       "data page on page 27: overflow row 27:4 of table \"Table1\" points at row 27:0, which is also a row of "
       "its own (it would be read twice)"},
      {"long-value chain looping back to its first row", "testV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const auto chain = FindLongValueChain(db);
         ASSERT_TRUE(chain.has_value()) << "fixture has no long-value chain";
         c.Write(RowOffset(db, chain->at(1)), Le32(chain->front().raw()));
       },
       "row on page 14: row 14:19 of table \"MSysObjects\", column \"LvProp\": long value chain loops at page "
       "703 row 0"},
      {"long-value chain whose last row links on", "testV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const auto chain = FindLongValueChain(db);
         ASSERT_TRUE(chain.has_value()) << "fixture has no long-value chain";
         c.Write(RowOffset(db, chain->back()), Le32(chain->front().raw()));
       },
       "long value on page 706: row 14:19 of table \"MSysObjects\", column \"LvProp\": the chain's last row "
       "706:0 links on to row 703:0"},
      {"long value longer than its chain", "testV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const auto chain = FindLongValueChain(db);
         ASSERT_TRUE(chain.has_value()) << "fixture has no long-value chain";
         c.Write(RowOffset(db, chain->at(1)), Le32(0));
       },
       "row on page 14: row 14:19 of table \"MSysObjects\", column \"LvProp\": long value chain ends 8031 "
       "bytes short"},
      {"long-value page loses its marker", "testV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const auto chain = FindLongValueChain(db);
         ASSERT_TRUE(chain.has_value()) << "fixture has no long-value chain";
         c.Write(PageOffset(chain->front().page) + kDataPageOwnerOffset, Le32(0));
       },
       "long value on page 703: row 14:19 of table \"MSysObjects\", column \"LvProp\" uses row 703:0, which is "
       "not on a long-value page"},
      {"index page entry mask runs off the page", "compIndexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableDef def = db.LoadTable("Table1");
         const std::uint32_t root = def.realIndexes.front().firstPage;
         c.Write(PageOffset(root) + kIndexEntryMaskOffset + kIndexEntryMaskSize - 1, {0x80});
       },
       "index on page 29: index \"CD_AGENTE\" of table \"Table1\": index page on page 29: entry mask marks an "
       "entry ending at byte 3623, past the end of the page"},
      {"index sibling link broken", "compIndexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         // The 512-row index has a root over two linked leaves.
         for (const RealIndex& index : db.LoadTable("Table1").realIndexes) {
           PageRef root = db.file().Read(index.firstPage);
           if (root->bytes[0] != kPageIndexNode) continue;
           const IndexPage node = ParseIndexPage(root->view(), index.firstPage);
           c.Write(PageOffset(node.entries.front().childPage) + kIndexNextPageOffset, Le32(0));
           return;
         }
         FAIL() << "fixture has no two-level index";
       },
       "index on page 32: index \"CD_AGENTE\" of table \"Table1\": next-page link is 0, the page after it on "
       "its level is 33"},
      {"index page missing from the index's page map", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const RealIndex index = db.LoadTable(kCatalogPage).realIndexes.at(0);
         SetMapBit(db, c, RowPointer::FromRaw(index.usedPagesRaw), index.firstPage, false);
       },
       "index on page 7: index \"ParentIdName\" of table \"MSysObjects\": the tree uses the page, but the "
       "index's page map does not list it"},
      {"index entry points at a row that does not exist", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const TableDef def = db.LoadTable(kCatalogPage);
         ASSERT_FALSE(def.realIndexes.empty());
         const std::uint32_t root = def.realIndexes.front().firstPage;
         const IndexPage leaf = ParseIndexPage(db.file().Read(root)->view(), root);
         ASSERT_FALSE(leaf.entries.empty());
         // The first entry is stored whole; its last byte is the row number.
         const std::size_t end = 4 + leaf.entries.front().key.size();
         c.Write(PageOffset(root) + kIndexEntriesOffset + end - 1, {0xEE});
       },
       "index on page 7: index \"ParentIdName\" of table \"MSysObjects\": entry points at row 14:238, which is "
       "not a live row of the table"},
      {"two index entries for one row", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const std::uint32_t root = db.LoadTable(kCatalogPage).realIndexes.front().firstPage;
         PageRef page = db.file().Read(root);
         const IndexPage leaf = ParseIndexPage(page->view(), root);
         ASSERT_GE(leaf.entries.size(), 2u);
         ASSERT_EQ(leaf.entries[0].dataPage, leaf.entries[1].dataPage);
         // The second entry ends where the entry mask's second bit is set;
         // its last byte is the row number.
         int found = 0;
         for (std::size_t bit = 0; bit < kIndexEntryMaskSize * 8; ++bit) {
           if ((page->bytes[kIndexEntryMaskOffset + bit / 8] & (1u << (bit % 8))) == 0) continue;
           if (++found == 2) {
             c.Write(PageOffset(root) + kIndexEntriesOffset + bit - 1, {leaf.entries[0].dataRow});
             return;
           }
         }
       },
       "index on page 7: index \"ParentIdName\" of table \"MSysObjects\": row 14:16 has more than one entry"},
      {"unique index repeats a key", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         for (const RealIndex& index : db.LoadTable(kCatalogPage).realIndexes) {
           if ((index.flags & kIndexUniqueFlag) == 0) continue;
           const IndexPage leaf = ParseIndexPage(db.file().Read(index.firstPage)->view(), index.firstPage);
           if (!leaf.leaf || leaf.prefixLength != 0 || leaf.entries.size() < 2 ||
               leaf.entries[0].key.size() != leaf.entries[1].key.size()) {
             continue;
           }
           // Without a shared prefix the entries are stored whole, one after
           // the other: give the second the first one's key.
           const std::size_t second = leaf.entries[0].key.size() + 4;
           c.Write(PageOffset(index.firstPage) + kIndexEntriesOffset + second, leaf.entries[0].key);
           return;
         }
         FAIL() << "fixture has no unique index to damage";
       },
       "index on page 8: index \"Id\" of table \"MSysObjects\": unique index holds the same key for rows 14:9 "
       "and 14:10"},

      // The catalog is checked from page 2 whatever its rows say.
      {"catalog loses the row of MSysObjects itself", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         for (const auto& [row, name] : CatalogRows(db)) {
           if (name == "MSysObjects") DeleteRow(c, row);
         }
       },
       "catalog on page 2: no live row of MSysObjects describes MSysObjects itself"},
      {"every catalog row deleted", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         for (const auto& entry : CatalogRows(db)) DeleteRow(c, entry.first);
       },
       "catalog on page 2: the catalog lists no system tables"},
      {"catalog page map zeroed", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const RowPointer map = db.LoadTable(kCatalogPage).usedPages;
         DataPage page(db.file().Read(map.page));
         ASSERT_EQ(page.row(map.row)[0], kUsageMapInline);
         c.Write(PageOffset(map.page) + page.slot(map.row).start + 5, ByteVec(page.row(map.row).size() - 5, 0));
       },
       "usage map on page 6: the page map of table \"MSysObjects\" lists no pages"},
      {"catalog data page overwritten", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const RowPointer first = CatalogRows(db).front().first;
         c.Write(PageOffset(first.page), ByteVec(kPageSize, 0));
       },
       "data page on page 14: table \"MSysObjects\": data page 14: page type is 0, not a data page"},
      {"file cut to 15 pages", "testV2000.mdb", [](Database&, DamagedCopy& c) { c.Truncate(PageOffset(15)); },
       "catalog on page 2: table \"MSysAccessObjects\" names definition page 16, outside the file"},

      // Definition headers against the columns they describe.
      {"definition counts 65535 variable-length columns", "indexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { PatchDefinition(db, c, "Table2", 43, {0xFF, 0xFF}); },
       "table definition on page 27: table \"Table2\" counts 65535 variable-length columns of at most 2"},
      {"definition has room for no columns but lists two", "indexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { PatchDefinition(db, c, "Table2", 41, {0x00, 0x00}); },
       "table definition on page 27: table \"Table2\" has 2 columns, but room for 0"},

      // Pages that nothing reaches at the end of the file, which the global
      // map does not call free (it calls every page past the end free: such
      // pages appended as they are would be free pages).
      {"zero pages appended", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         c.Append(ByteVec(3 * kPageSize, 0));
         for (std::uint32_t p = 33; p < 36; ++p) SetMapBit(db, c, kGlobalUsageMap, p, false);
       },
       "database on page 33: the file ends in 3 pages that no structure uses and the global usage map does not "
       "call free, 3 of them no database page at all"},
      {"random pages appended", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         c.Append(RandomPages(2));
         for (std::uint32_t p = 33; p < 35; ++p) SetMapBit(db, c, kGlobalUsageMap, p, false);
       },
       "database on page 33: the file ends in 2 pages that no structure uses and the global usage map does not "
       "call free, 2 of them no database page at all"},

      // The usage maps of memo and OLE columns. In delTestV2000, MSysObjects'
      // LvProp values live on page 16 and its LvExtra values on page 32;
      // page 14 holds catalog rows.
      {"column's owned map lists a page past the end", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { SetMapBit(db, c, CatalogColumnMaps(db, "LvProp").ownedPages, 40, true); },
       "usage map on page 6: the owned-pages map of column \"LvProp\" of table \"MSysObjects\" lists 1 pages "
       "past the end of the file"},
      {"column's owned map takes a page of rows", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { SetMapBit(db, c, CatalogColumnMaps(db, "LvProp").ownedPages, 14, true); },
       "usage map on page 14: page belongs to both the rows of table \"MSysObjects\" and the long values of "
       "column \"LvProp\" of table \"MSysObjects\""},
      {"column's owned map loses the page of its values", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { SetMapBit(db, c, CatalogColumnMaps(db, "LvProp").ownedPages, 16, false); },
       "usage map on page 6: the owned-pages map of column \"LvProp\" of table \"MSysObjects\" leaves out page "
       "16, which holds its values"},
      {"two columns' owned maps claim one page", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { SetMapBit(db, c, CatalogColumnMaps(db, "LvProp").ownedPages, 32, true); },
       "usage map on page 32: page belongs to both the long values of column \"LvExtra\" of table "
       "\"MSysObjects\" and the long values of column \"LvProp\" of table \"MSysObjects\""},
      {"column's free-space map lists a page it does not own", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { SetMapBit(db, c, CatalogColumnMaps(db, "LvProp").freePages, 32, true); },
       "usage map on page 6: the free-space map of column \"LvProp\" of table \"MSysObjects\" lists page 32, "
       "which the column does not own"},
      {"column's owned map pointer outside the file", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         c.Write(FindColumnMaps(db, kCatalogPage, "LvProp").offset + 2, Le32(RowPointer{5000, 0}.raw()));
       },
       "usage map on page 5000: the owned-pages map of column \"LvProp\" of table \"MSysObjects\": usage map "
       "at page 5000 row 0: row pointer to page 5000 is outside the file"},
      {"column's owned map pointer at a row that is no usage map", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         c.Write(FindColumnMaps(db, kCatalogPage, "LvProp").offset + 2, Le32(CatalogRows(db).front().first.raw()));
       },
       "usage map on page 14: the owned-pages map of column \"LvProp\" of table \"MSysObjects\": usage map at "
       "page 14 row 0: unknown map type 17"},
      {"column maps listed for a column that is no memo", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { c.Write(FindColumnMaps(db, kCatalogPage, "LvProp").offset, {0x00, 0x00}); },
       "table definition on page 2: table \"MSysObjects\" lists usage maps for column number 0, which is no "
       "memo or OLE column"},
      {"definition ends in bytes Access does not write", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         PatchDefinition(db, c, "Table", 8, Le32(db.LoadTable("Table").length + 4));
       },
       "table definition on page 23: table \"Table\" ends in 4 bytes after its column usage maps"},
      {"definition without Access's mark", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { PatchDefinition(db, c, "Table", 12, Le32(0)); },
       "table definition on page 23: table \"Table\" holds 0 at offset 12, where Access writes 1625"},

      // Each row's own frame, and the nulls its indexes forbid.
      {"torn write zeroes the rows in the second half of a page", "indexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const RowPointer first = LoadRows(db, "Table1").rows.front().data;
         c.Write(PageOffset(first.page) + kPageSize / 2, ByteVec(kPageSize / 2, 0));
       },
       "row on page 62: row 62:0 of table \"Table1\" is 35 bytes long but claims no columns"},
      {"row claims more columns than its table has", "indexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) { c.Write(FirstRow(db, "Table1").offset, {0x07, 0x00}); },
       "row on page 62: row 62:0 of table \"Table1\" claims 7 columns, its table has at most 6"},
      {"row's variable-length offsets run backwards", "indexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         // Table1 rows: one-byte null mask, the variable-length count, then
         // offsets 0 and 1 below it; offset 1 (the data's end) before offset 0.
         const RowExtent row = FirstRow(db, "Table1");
         c.Write(row.offset + row.size - 1 - 2 - 4, {0x03, 0x00});
       },
       "row on page 62: row 62:0 of table \"Table1\" has variable-length offset 1 = 3, outside [22, 28]"},
      {"row's variable-length count past its table's", "indexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const RowExtent row = FirstRow(db, "Table1");
         c.Write(row.offset + row.size - 1 - 2, {0x09, 0x00});
       },
       "row on page 62: row 62:0 of table \"Table1\" claims 9 variable-length columns, its table has at most 1"},
      // Each index entry's key is the one its row's values give.
      {"row's number changed under its index", "indexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         // Table1's first row has id 0, at offset 4 of its fixed columns.
         c.Write(FirstRow(db, "Table1").offset + 2 + 4, Le32(5));
       },
       "index on page 28: index \"PrimaryKey\" of table \"Table1\": the entry for row 62:0 holds key "
       "7f80000000, the row's values give 7f80000005"},
      {"row's text changed under its index", "delTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         // The catalog row naming the user table "Table": its name, in
         // UTF-16, is in the ParentIdName index. "Tablf" sorts elsewhere.
         for (const auto& [row, name] : CatalogRows(db)) {
           if (name != "Table") continue;
           DataPage page(db.file().Read(row.page));
           const Bytes bytes = page.row(row.row);
           const ByteVec utf16 = {'T', 0, 'a', 0, 'b', 0, 'l', 0, 'e', 0};
           const auto at = std::search(bytes.begin(), bytes.end(), utf16.begin(), utf16.end());
           ASSERT_NE(at, bytes.end());
           c.Write(PageOffset(row.page) + page.slot(row.row).start + static_cast<std::uint64_t>(at - bytes.begin()) + 8,
                   {'f'});
         }
       },
       "index on page 7: index \"ParentIdName\" of table \"MSysObjects\": the entry for row 14:17 holds key "
       "7f8f0000017f6d4a4c5e510100, the row's values give 7f8f0000017f6d4a4c5e530100"},
      // Rows moved off their page: each data row serves one overflow row.
      {"two overflow rows point at one row", "overflowTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         std::vector<RowPointer> moved;
         for (const RowLocation& at : LoadRows(db, "Table1").rows) {
           if (at.row.page != at.data.page || at.row.row != at.data.row) moved.push_back(at.row);
         }
         ASSERT_GE(moved.size(), 2u);
         // The last one's pointer is overwritten with the first one's.
         const Bytes stub = DataPage(db.file().Read(moved.front().page)).row(moved.front().row);
         DataPage last(db.file().Read(moved.back().page));
         c.Write(PageOffset(moved.back().page) + last.slot(moved.back().row).start, ByteVec(stub.begin(), stub.begin() + 4));
       },
       "data page on page 27: overflow row 27:4 of table \"Table1\" points at row 28:0, which another row uses"},
      // (The queries' rows keep their long values on two data pages.)
      {"rows on two pages share a long value", "queryTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const auto refs = StoredLongValueRefs(db, "MSysQueries");
         ASSERT_GE(refs.size(), 2u);
         std::ifstream in(c.path(), std::ios::binary);
         in.seekg(static_cast<std::streamoff>(refs.front().second));
         ByteVec ref(kLongValueHeaderSize);
         in.read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(ref.size()));
         c.Write(refs.back().second, ref);
       },
       "long value on page 39: row 40:20 of table \"MSysQueries\", column \"Expression\" uses row 39:1, which "
       "another value uses"},
      {"primary key column left null", "indexTestV2000.mdb",
       [](Database& db, DamagedCopy& c) {
         const RowExtent row = FirstRow(db, "Table1");
         // Column "id" is number 1: bit 1 of the row's one-byte null mask.
         c.Write(row.offset + row.size - 1, {static_cast<std::uint8_t>(c.Read(row.offset + row.size - 1) & ~2u)});
       },
       "row on page 62: row 62:0 of table \"Table1\" leaves column \"id\" null, which index \"PrimaryKey\" "
       "does not allow"},
  };
  return cases;
}

TEST(CheckerCorruption, EachDamageGivesAClearFindingOrError) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    DamagedCopy copy(c.fixture);
    {
      auto pristine = Database::Open((fs::path(FIXTURES_DIR) / "jet4" / c.fixture).string(), "");
      c.damage(*pristine, copy);
    }
    std::string outcome = Outcome(copy.path());
    for (std::size_t at; (at = outcome.find(copy.path())) != std::string::npos;)
      outcome.replace(at, copy.path().size(), "<file>");
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < outcome.size();) {
      const std::size_t end = std::min(outcome.find('\n', from), outcome.size());
      lines.push_back(outcome.substr(from, end - from));
      from = end + 1;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.expected), lines.end()) << outcome;
  }
}

std::vector<std::string> Texts(const CheckReport& report) {
  std::vector<std::string> texts;
  for (const Finding& f : report.findings) texts.push_back(f.Text());
  return texts;
}

// Threads that check a table's pages side by side report exactly what one
// thread does, findings in the same order, damage that spans their ranges too.
TEST(CheckerCorruption, ThreadsReportWhatOneThreadDoes) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    DamagedCopy copy(c.fixture);
    {
      auto pristine = Database::Open((fs::path(FIXTURES_DIR) / "jet4" / c.fixture).string(), "");
      c.damage(*pristine, copy);
    }
    std::unique_ptr<Database> db;
    try {
      db = Database::Open(copy.path(), "");
    } catch (const JetError&) {
      continue;  // damage that stops a file opening never reaches the checker
    }
    CheckOptions one;
    one.threads = 1;
    const CheckReport expected = CheckDatabase(db->file(), one);
    for (unsigned threads : {2u, 3u, 7u}) {
      CheckOptions several;
      several.threads = threads;
      const CheckReport report = CheckDatabase(db->file(), several);
      EXPECT_EQ(Texts(report), Texts(expected)) << threads << " threads";
      EXPECT_EQ(report.rowCounts, expected.rowCounts) << threads << " threads";
      EXPECT_EQ(report.unreachedPages, expected.unreachedPages) << threads << " threads";
    }
  }
}

TEST(CheckerCorruption, CompactedFileWithItsSourcesColumnMapsIsCaught) {
  // The compactor once carried the source's long-value column maps into its
  // output, where they named pages past the end and pages of other
  // structures. Restore them on a compacted copy: the map rows keep their
  // places, so the source's bytes go back over the output's.
  DamagedCopy copy("testV2000.mdb");
  const fs::path source = copy.path();
  const fs::path out = source.parent_path() / "compacted.mdb";
  JetEngine().CompactDatabase(BuildConnectionString(source.string(), ""), BuildConnectionString(out.string(), ""));
  {
    auto from = Database::Open(source.string(), "");
    auto to = Database::Open(out.string(), "");
    const ColumnUsageMap stale = CatalogColumnMaps(*from, "LvProp");
    const ColumnUsageMap fresh = CatalogColumnMaps(*to, "LvProp");
    const Bytes staleRow = DataPage(from->file().Read(stale.ownedPages.page)).row(stale.ownedPages.row);
    DataPage freshPage(to->file().Read(fresh.ownedPages.page));
    const std::size_t size = std::min(staleRow.size(), freshPage.row(fresh.ownedPages.row).size());
    std::fstream f(out, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(PageOffset(fresh.ownedPages.page) + freshPage.slot(fresh.ownedPages.row).start));
    f.write(reinterpret_cast<const char*>(staleRow.data()), static_cast<std::streamsize>(size));
  }
  const std::string outcome = Outcome(out.string());
  EXPECT_NE(outcome.find("the owned-pages map of column \"LvProp\" of table \"MSysObjects\""), std::string::npos)
      << outcome;
}

// The values of MSysACEs' column ACM, sorted (a compaction stores rows in
// an order of its own, and renumbers the objects they name).
std::vector<std::string> AcmValues(const std::string& path) {
  auto db = Database::Open(path, "");
  const TableDef def = db->LoadTable("MSysACEs");
  std::size_t acm = 0;
  while (def.columns.at(acm).name != "ACM") ++acm;
  std::vector<std::string> values;
  db->ForEachRow(def, [&](const RowLocation&, Bytes row) {
    values.push_back(FormatValue(def.columns[acm], DecodeRow(db->file(), def, row, "row").at(acm)));
  });
  std::sort(values.begin(), values.end());
  return values;
}

// A column unlike any Access writes in a Jet 4 file may be a type of
// Access's that we have not met: no finding of a plain check, one of a
// strict check (which every compacted file must pass). A compaction gives a
// fixed column its type's width, which changes no value read, and refuses a
// type code Access does not write.
TEST(CheckerCorruption, ColumnsAccessDoesNotWriteAreStrictFindings) {
  struct ColumnCase {
    const char* name;
    std::size_t field;  // within MSysACEs' descriptor of ACM (a fixed Long)
    ByteVec bytes;
    const char* expected;  // part of the strict finding
    bool compactionMends;
  };
  const std::vector<ColumnCase> cases = {
      {"type 0xFF", tabledef::kColumnType, {0xFF}, "gives column \"ACM\" type 255, which Access does not write",
       false},
      {"type 0x0D", tabledef::kColumnType, {0x0D}, "gives column \"ACM\" type 13", false},
      {"an Int four bytes long", tabledef::kColumnType, {0x03},
       "gives fixed column \"ACM\" (int) length 4, its type's width is 2", true},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedCopy copy("testV2000.mdb");
    {
      auto pristine = Database::Open((fs::path(FIXTURES_DIR) / "jet4" / "testV2000.mdb").string(), "");
      const TableDef def = pristine->LoadTable("MSysACEs");
      const auto acm = std::find_if(def.columns.begin(), def.columns.end(), [](const Column& k) { return k.name == "ACM"; });
      ASSERT_NE(acm, def.columns.end());
      copy.Write(PageOffset(def.page) + tabledef::kHeaderSize + def.realIndexes.size() * tabledef::kRealIndexCountBlock +
                     std::size_t{acm->position} * tabledef::kColumnBlock + c.field,
                 c.bytes);
    }
    auto db = Database::Open(copy.path(), "");
    std::string plain;
    for (const std::string& f : Texts(CheckDatabase(db->file()))) {
      if (f.find("table definition") == 0) plain += f + "\n";
    }
    EXPECT_EQ(plain, "");
    CheckOptions strict;
    strict.strict = true;
    std::string found;
    for (const std::string& f : Texts(CheckDatabase(db->file(), strict))) found += f + "\n";
    EXPECT_NE(found.find("table \"MSysACEs\" " + std::string(c.expected)), std::string::npos) << found;
    db.reset();
    const fs::path out = fs::path(copy.path()).parent_path() / "compacted.mdb";
    if (!c.compactionMends) {
      // A type we cannot read is not carried into a copy held to Access's.
      try {
        JetEngine().CompactDatabase(BuildConnectionString(copy.path(), ""), BuildConnectionString(out.string(), ""));
        ADD_FAILURE() << "compacted";
      } catch (const JetError& e) {
        EXPECT_NE(std::string(e.what()).find("column \"ACM\" has type"), std::string::npos) << e.what();
      }
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    JetEngine().CompactDatabase(BuildConnectionString(copy.path(), ""), BuildConnectionString(out.string(), ""));
    auto compacted = Database::Open(out.string(), "");
    EXPECT_EQ(Texts(CheckDatabase(compacted->file(), strict)), std::vector<std::string>{});
    compacted.reset();
    EXPECT_EQ(AcmValues(out.string()), AcmValues(copy.path()));
  }
}

TEST(CheckerCorruption, EncodedPasswordDatabaseDamageIsFoundToo) {
  // The password-protected fixture: damage to a row offset is found after
  // the header's mask is undone.
  DamagedCopy copy("mdbreader-password-V2000_with-password.mdb");
  {
    auto pristine = Database::Open(
        (fs::path(FIXTURES_DIR) / "jet4" / "mdbreader-password-V2000_with-password.mdb").string(), "password");
    const CatalogEntry table = pristine->UserTables().front();
    TableRows t = LoadRows(*pristine, table.name);
    ASSERT_FALSE(t.rows.empty());
    copy.Write(PageOffset(t.rows.front().row.page) + kDataPageFreeSpaceOffset, {0x01, 0x00});
  }
  const std::string outcome = Outcome(copy.path(), "password");
  EXPECT_NE(outcome.find("free space field says 1"), std::string::npos) << outcome;
}

TEST(CheckerCorruption, CatalogRowsMovedPastTheEndOfACutFileAreFindingsNotTheEnd) {
  // The Chinese Northwind moved eleven catalog rows to page 365; cut there,
  // they point outside the file. The catalog is read without them and every
  // table is checked.
  test_support::ScratchDir dir("checker_test_");
  const fs::path path = dir / "cut.mdb";
  fs::copy_file(fs::path(FIXTURES_DIR) / "jet4-cn" / "northwind.mdb", path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  fs::resize_file(path, 365 * kPageSize);

  auto db = Database::Open(path.string(), "");
  EXPECT_EQ(db->catalog().unreadable().size(), 11u);
  const CheckReport report = CheckDatabase(db->file());
  auto found = [&](const std::string& text) {
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [&](const Finding& f) { return f.Text().find(text) != std::string::npos; });
  };
  EXPECT_TRUE(found("overflow row 14:16 of table \"MSysObjects\" points at page 365, outside the file"));
  EXPECT_FALSE(found("catalog on page 2: overflow row"));  // said once, by the check of its page
  // Tables after the catalog were checked: the cut took pages of theirs.
  EXPECT_TRUE(std::any_of(report.findings.begin(), report.findings.end(), [](const Finding& f) {
    return f.Text().find("MSysObjects") == std::string::npos;
  }));
}

}  // namespace
}  // namespace jet
