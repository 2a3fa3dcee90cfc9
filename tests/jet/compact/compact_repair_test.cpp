// Compaction of damaged copies of real databases: each damage is salvaged
// into a copy that passes the strict check and that the other readers read,
// which keeps every row the damage did not touch, and whose report lists
// exactly what was lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "compact_support.h"
#include "jet/check/checker.h"
#include "jet/compact/compactor.h"
#include "jet/page/data_page.h"
#include "jet/table/database.h"
#include "jet/file/page_file.h"
#include "jet/table/row.h"
#include "jet/table/table_def_format.h"
#include "jet/table/value_text.h"

namespace jet {
namespace {

using namespace jet::testing;

std::string Shell(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Output and exit status of a command.
std::pair<std::string, int> RunShell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {"", -1};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return {out, ::pclose(pipe)};
}

// Bytes of one page of a file, to damage and write back.
struct PagePatch {
  fs::path file;
  std::uint32_t page;
  std::string bytes;
  PagePatch(fs::path f, std::uint32_t p) : file(std::move(f)), page(p), bytes(kPageSize, '\0') {
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff{page} * kPageSize);
    in.read(bytes.data(), kPageSize);
  }
  ~PagePatch() {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(std::streamoff{page} * kPageSize);
    out.write(bytes.data(), kPageSize);
  }
  std::uint16_t U16At(std::size_t at) const {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
  }
  // Where row `row` starts and ends on the page.
  std::pair<std::size_t, std::size_t> Row(std::size_t row) const {
    std::size_t end = kPageSize;
    for (std::size_t i = 0;; ++i) {
      const std::size_t start = U16At(kDataPageRowTableOffset + 2 * i) & kRowOffsetMask;
      if (i == row) return {start, end};
      if (start <= end) end = start;
    }
  }
};

// Writes page `from` over page `to`, as a misdirected write would.
void CopyPage(const fs::path& file, std::uint32_t from, std::uint32_t to) {
  std::string bytes;
  {
    PagePatch source(file, from);
    bytes = source.bytes;
  }
  PagePatch target(file, to);
  target.bytes = bytes;
}

// Makes the global usage map (page 1, row 0, inline) call `page` in use.
void CallInUse(const fs::path& file, std::uint32_t page) {
  PagePatch global(file, 1);
  const std::size_t start = global.Row(0).first;
  const std::uint32_t first = global.U16At(start + 1) | std::uint32_t{global.U16At(start + 3)} << 16;
  global.bytes[start + 5 + (page - first) / 8] &= static_cast<char>(~(1 << ((page - first) % 8)));
}

// One row of a table as `jetutil dump` shows it, with where it was.
struct SourceRow {
  std::string table;
  RowPointer at;
  std::vector<std::pair<std::string, std::string>> values;
  std::string Line() const {
    std::string line;
    for (const auto& [column, value] : values) line += value + "\t";
    return line;
  }
};

// Every row of every table; of a damaged file, those that still decode.
std::vector<SourceRow> RowsOf(const fs::path& path, bool userOnly) {
  std::vector<SourceRow> rows;
  auto db = Database::Open(path.string(), "");
  for (const CatalogEntry& t : userOnly ? db->UserTables() : db->catalog().Tables()) {
    try {
      const TableDef def = db->LoadTable(t.tablePage());
      db->ForEachRow(def, [&](const RowLocation& at, Bytes bytes) {
        SourceRow row{t.name, at.row, {}};
        try {
          const std::vector<Value> values = DecodeRow(db->file(), def, bytes, "row");
          for (std::size_t c = 0; c < values.size(); ++c) {
            row.values.emplace_back(def.columns[c].name, FormatValue(def.columns[c], values[c]));
          }
        } catch (const JetError&) {
          return;
        }
        rows.push_back(std::move(row));
      });
    } catch (const JetError&) {
    }
  }
  return rows;
}

// A change as the cases name it: "dropped T P:R", "nulled T P:R C", "rebuilt T I", "lost T",
// "missing T N", "restored T P:R", "notrestored T P:R".
std::string Signature(const RepairChange& c) {
  const std::string at = std::to_string(c.page) + ":" + std::to_string(c.row);
  switch (c.kind) {
    case RepairChange::Kind::DroppedRow: return "dropped " + c.table + " " + at;
    case RepairChange::Kind::NulledValue: return "nulled " + c.table + " " + at + " " + c.object;
    case RepairChange::Kind::RebuiltIndex: return "rebuilt " + c.table + " " + c.object;
    case RepairChange::Kind::LostTable: return "lost " + c.table;
    case RepairChange::Kind::MissingRows: return "missing " + c.table + " " + std::to_string(c.rows);
    case RepairChange::Kind::RestoredRow: return "restored " + c.table + " " + at;
    case RepairChange::Kind::UnrestoredRow: return "notrestored " + c.table + " " + at;
    case RepairChange::Kind::CorrectedCount: return "counted " + c.table;
  }
  return "";
}

struct DamageCase {
  const char* name;
  const char* fixture;
  // Damages the copy; returns the rows whose values the damage changed
  // ("T P:R"), which the copy need not hold as they were.
  std::function<std::set<std::string>(const fs::path&)> damage;
  // The changes the report must list, in any order (see Signature).
  std::function<std::vector<std::string>(const fs::path& original)> changes;
  bool lossy = true;
  bool seen = true;  // the checker sees the damage
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every index of a table, rebuilt.
std::vector<std::string> Rebuilt(const std::string& table, std::initializer_list<const char*> indexes) {
  std::vector<std::string> out;
  for (const char* i : indexes) out.push_back("rebuilt " + table + " " + i);
  return out;
}

// Every row the original's table holds, listed as dropped under the name
// the report gives the table.
std::vector<std::string> DroppedRowsOf(const fs::path& original, const std::string& table, const std::string& listedAs) {
  std::vector<std::string> out;
  for (const SourceRow& row : RowsOf(original, false)) {
    if (row.table != table) continue;
    out.push_back("dropped " + listedAs + " " + std::to_string(row.at.page) + ":" + std::to_string(row.at.row));
  }
  return out;
}

// The catalog row of the first saved query.
RowPointer FirstQueryRow(const fs::path& path) {
  for (const SourceRow& row : RowsOf(path, false)) {
    if (row.table != "MSysObjects") continue;
    for (const auto& [column, value] : row.values) {
      if (column == "Type" && value == "5") return row.at;
    }
  }
  return {};
}

const DamageCase kCases[] = {
    // A file cut short leaves catalog rows that Access moved to a later page
    // pointing past its end: the catalog is read without them, and the
    // repair drops them and lists them.
    {"catalog_row_moved_past_the_end", "queryTestV2000.mdb",
     [](const fs::path& p) {
       const RowPointer query = FirstQueryRow(p);
       const auto end = static_cast<std::uint32_t>(fs::file_size(p) / kPageSize);
       PagePatch page(p, query.page);
       page.bytes[kDataPageRowTableOffset + 2 * std::size_t{query.row} + 1] |= '\x40';
       const std::size_t start = page.Row(query.row).first;
       page.bytes[start] = '\0';
       for (std::size_t i = 0; i < 3; ++i) page.bytes[start + 1 + i] = static_cast<char>(end >> (8 * i));
       return std::set<std::string>{"MSysObjects " + std::to_string(query.page) + ":" + std::to_string(query.row)};
     },
     [](const fs::path& original) {
       const RowPointer query = FirstQueryRow(original);
       std::vector<std::string> out = Rebuilt("MSysObjects", {"ParentIdName", "Id"});
       out.push_back("dropped MSysObjects " + std::to_string(query.page) + ":" + std::to_string(query.row));
       // The repair writes every count true; MSysQueries' recorded one is stale in the source.
       out.push_back("counted MSysQueries");
       return out;
     }},
    {"torn_data_page", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 18);
       std::set<std::string> touched;
       for (std::size_t r = 0; r < page.U16At(kDataPageRowCountOffset); ++r) {
         if (page.Row(r).second > 2048) touched.insert("Table1 18:" + std::to_string(r));
       }
       std::fill(page.bytes.begin() + 2048, page.bytes.end(), '\0');
       return touched;
     },
     [](const fs::path& original) {
       std::vector<std::string> out = Rebuilt("Table1", {"CD_AGENTE"});
       PagePatch page(original, 18);
       for (std::size_t r = 0; r < page.U16At(kDataPageRowCountOffset); ++r) {
         if (page.Row(r).second > 2048) out.push_back("dropped Table1 18:" + std::to_string(r));
       }
       return out;
     }},
    {"index_leaf_overwritten", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 32);
       std::fill(page.bytes.begin() + 600, page.bytes.begin() + 632, '\x5A');
       return std::set<std::string>{};
     },
     [](const fs::path&) { return Rebuilt("Table1", {"CD_AGENTE"}); }, false},
    {"intermediate_index_page_zeroed", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 29);
       std::fill(page.bytes.begin(), page.bytes.end(), '\0');
       return std::set<std::string>{};
     },
     [](const fs::path&) { return Rebuilt("Table1", {"CD_AGENTE"}); }, false},
    {"long_value_chain_cut", "test2V2000.mdb",
     [](const fs::path& p) {
       // A property blob of the catalog, in a chain over pages 30 to 33.
       PagePatch page(p, 31);
       const std::size_t start = page.Row(0).first;
       std::fill(page.bytes.begin() + static_cast<std::ptrdiff_t>(start), page.bytes.begin() + static_cast<std::ptrdiff_t>(start) + 4, '\0');
       return std::set<std::string>{"MSysObjects 14:15"};
     },
     [](const fs::path&) { return std::vector<std::string>{"nulled MSysObjects 14:15 LvProp"}; }},
    {"row_length_past_its_page", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 17);
       const auto [start, end] = page.Row(0);
       // The offset that ends the row's variable-length data, past the page.
       page.bytes[end - 1 - 2 - 2] = '\x7F';
       page.bytes[end - 1 - 2 - 1] = '\x7F';
       return std::set<std::string>{"Table1 17:0"};
     },
     [](const fs::path&) {
       std::vector<std::string> out = Rebuilt("Table1", {"CD_AGENTE"});
       out.push_back("dropped Table1 17:0");
       return out;
     }},
    {"overflow_pointer_to_a_missing_row", "overflowTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 27);
       page.bytes[page.Row(2).first] = '\xC8';
       return std::set<std::string>{"Table1 27:2"};
     },
     [](const fs::path&) { return std::vector<std::string>{"dropped Table1 27:2"}; }},
    // A byte of Table1's catalog row is hit (found by fuzzing): the row no
    // longer decodes, so the table goes with its rows and its rights, all
    // listed, and the renumbered tables' ids stay in order.
    {"catalog_row_of_a_table_broken", "mdbreader-creation-date-V2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 17);
       page.bytes[2588] = '\x7A';
       return std::set<std::string>{"MSysObjects 17:18", "Table1 31:0", "Table1 31:1", "Table1 31:2"};
     },
     [](const fs::path&) {
       std::vector<std::string> out = Rebuilt("MSysObjects", {"ParentIdName", "Id"});
       out.push_back("rebuilt MSysACEs ObjectId");
       out.push_back("dropped MSysObjects 17:18");
       out.push_back("lost table on page 29");
       for (const char* at : {"31:0", "31:1", "31:2"}) out.push_back(std::string("dropped table on page 29 ") + at);
       for (const char* at : {"33:55", "33:56", "33:57"}) out.push_back(std::string("dropped MSysACEs ") + at);
       return out;
     }},
    // Row 60:2 of Table2 takes the primary key of row 60:1: the first keeps it.
    {"unique_key_repeated", "indexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 60);
       page.bytes[page.Row(2).first + 2] = 1;
       return std::set<std::string>{"Table2 60:2"};
     },
     [](const fs::path&) {
       std::vector<std::string> out = Rebuilt("Table2", {"id", "PrimaryKey"});
       out.push_back("dropped Table2 60:2");
       return out;
     }},
    // Table1's usage map rows (page 16) are lost: new ones take their place.
    {"page_of_usage_maps_zeroed", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 16);
       std::fill(page.bytes.begin(), page.bytes.end(), '\0');
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{}; }, false},
    // Table2's only data page is lost: its indexes still name its three
    // rows, which are listed with the ids their keys hold.
    {"small_table_data_page_zeroed", "indexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 60);
       std::fill(page.bytes.begin(), page.bytes.end(), '\0');
       return std::set<std::string>{"Table2 60:0", "Table2 60:1", "Table2 60:2"};
     },
     [](const fs::path&) {
       std::vector<std::string> out = Rebuilt("Table2", {"id", "PrimaryKey"});
       for (const char* at : {"60:0", "60:1", "60:2"}) out.push_back(std::string("dropped Table2 ") + at);
       return out;
     }},
    // The same damage in a file whose end Access grew and freed again: two
    // zero pages, then a freed index page (a copy of page 38, which the
    // global map calls free like every page past the end). The copy drops
    // that tail; kept, its zero pages would be pages no structure uses.
    {"data_page_zeroed_before_a_freed_tail", "indexTestV2000.mdb",
     [](const fs::path& p) {
       std::string freedIndexPage;
       {
         PagePatch page(p, 38);
         freedIndexPage = page.bytes;
       }
       {
         PagePatch page(p, 60);
         std::fill(page.bytes.begin(), page.bytes.end(), '\0');
       }
       std::ofstream(p, std::ios::binary | std::ios::app) << std::string(2 * kPageSize, '\0') << freedIndexPage;
       return std::set<std::string>{"Table2 60:0", "Table2 60:1", "Table2 60:2"};
     },
     [](const fs::path&) {
       std::vector<std::string> out = Rebuilt("Table2", {"id", "PrimaryKey"});
       for (const char* at : {"60:0", "60:1", "60:2"}) out.push_back(std::string("dropped Table2 ") + at);
       return out;
     }},
    // The file ends inside page 70: MSysNavPaneObjectIDs loses its only data
    // page (no index names its rows, its definition counts 13), and an
    // overflow row of MSysNavPaneGroupCategories its data on page 71.
    {"file_cut_mid_page", "indexTestV2000.mdb",
     [](const fs::path& p) {
       fs::resize_file(p, 70 * kPageSize + 2000);
       return std::set<std::string>{};
     },
     [](const fs::path&) {
       std::vector<std::string> out = Rebuilt("MSysNavPaneGroupCategories", {"Id"});
       out.push_back("dropped MSysNavPaneGroupCategories 55:1");
       out.push_back("missing MSysNavPaneObjectIDs 13");
       return out;
     }},
    // An old page of Table1 (here a copy of page 17, laid on free page 34)
    // and a bit flipped in Table1's page map that lists it: the global map
    // calls the page free and no entry of the intact index names its rows,
    // so none of them comes back, and each is listed as not restored.
    {"freed_page_listed_by_a_flipped_map_bit", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       CopyPage(p, 17, 34);
       std::unique_ptr<PageFile> file = PageFile::Open(p.string());
       const RowPointer map = ReadTableDef(*file, 15).usedPages;
       file.reset();
       PagePatch page(p, map.page);
       const std::size_t start = page.Row(map.row).first;
       const std::uint32_t first = page.U16At(start + 1) | std::uint32_t{page.U16At(start + 3)} << 16;
       page.bytes[start + 5 + (34 - first) / 8] = static_cast<char>(page.bytes[start + 5 + (34 - first) / 8] | 1 << ((34 - first) % 8));
       return std::set<std::string>{};
     },
     [](const fs::path& original) {
       std::vector<std::string> out;
       PagePatch page(original, 17);
       for (std::size_t r = 0; r < page.U16At(kDataPageRowCountOffset); ++r) {
         out.push_back("notrestored Table1 34:" + std::to_string(r));
       }
       return out;
     }, false},
    // The catalog row of relationship "Table2Table1", after Table1's, takes
    // Table1's Id: the first row keeps the Id, so Table1 stays whole and the
    // intruder goes.
    {"catalog_row_repeats_a_tables_id", "indexTestV2000.mdb",
     [](const fs::path& p) {
       RowPointer intruder;
       std::size_t idOffset = 0;
       {
         auto db = Database::Open(p.string(), "");
         const TableDef def = db->LoadTable(kCatalogPage);
         std::size_t id = 0, name = 0;
         for (std::size_t c = 0; c < def.columns.size(); ++c) {
           if (def.columns[c].name == "Id") id = c;
           if (def.columns[c].name == "Name") name = c;
         }
         idOffset = 2 + def.columns[id].fixedOffset;
         db->ForEachRow(def, [&](const RowLocation& at, Bytes bytes) {
           const std::vector<Value> values = DecodeRow(db->file(), def, bytes, "row");
           if (std::get<std::string>(values[name]) == "Table2Table1") intruder = at.row;
         });
       }
       PagePatch page(p, intruder.page);
       const std::size_t start = page.Row(intruder.row).first + idOffset;
       page.bytes[start] = 24;  // Table1's definition page
       std::fill(page.bytes.begin() + static_cast<std::ptrdiff_t>(start) + 1,
                 page.bytes.begin() + static_cast<std::ptrdiff_t>(start) + 4, '\0');
       return std::set<std::string>{};
     },
     [](const fs::path&) {
       std::vector<std::string> out = Rebuilt("MSysObjects", {"Id", "ParentIdName"});
       out.push_back("dropped MSysObjects 14:33");
       return out;
     }},
    // Table2's definition is lost; Table1's relationship with it goes, and
    // the other tables' ids are renumbered past the gap.
    {"definition_of_a_related_table_zeroed", "indexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 27);
       std::fill(page.bytes.begin(), page.bytes.end(), '\0');
       return std::set<std::string>{"Table2 60:0", "Table2 60:1", "Table2 60:2"};
     },
     [](const fs::path&) {
       // Its catalog row and permissions go with it.
       std::vector<std::string> out = Rebuilt("MSysObjects", {"Id", "ParentIdName"});
       out.push_back("rebuilt MSysACEs ObjectId");
       out.push_back("lost Table2");
       for (const char* at : {"60:0", "60:1", "60:2"}) out.push_back(std::string("dropped Table2 ") + at);
       out.push_back("dropped MSysObjects 14:19");
       for (const char* at : {"15:55", "15:56", "15:57"}) out.push_back(std::string("dropped MSysACEs ") + at);
       return out;
     }},
    // Zero pages added at the end: the global map calls them free (it calls
    // every page past the end free), as Access's own free tails are, so the
    // check cannot call them damage; the compaction leaves them out.
    {"zero_pages_appended", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       std::ofstream(p, std::ios::binary | std::ios::app) << std::string(3 * kPageSize, '\0');
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{}; }, false, false},
    // Seen in real files: a stale count (Table1 records 3 rows more than it
    // holds) beside a page of the table's whose rows are all deleted, which
    // its page map leaves out and the global map still calls in use (here
    // a copy of page 17 on free page 34). Such a page testifies to no loss:
    // the count is corrected, nothing is lost.
    {"stale_count_beside_an_emptied_page_in_use", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       CopyPage(p, 17, 34);
       {
         PagePatch emptied(p, 34);
         const std::size_t rows = emptied.U16At(kDataPageRowCountOffset);
         for (std::size_t r = 0; r < rows; ++r) emptied.bytes[kDataPageRowTableOffset + 2 * r + 1] |= '\x80';
       }
       {
         PagePatch definition(p, 15);
         definition.bytes[tabledef::kRowCount] = static_cast<char>(definition.bytes[tabledef::kRowCount] + 3);
       }
       CallInUse(p, 34);
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{"counted Table1"}; }, false},
    // A zeroed bitmap in the global map only forgets free pages, which the
    // checker cannot tell from none (and the compaction drops anyway); one
    // that calls every page free is seen, and rewritten.
    {"global_usage_map_calls_every_page_free", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 1);
       const auto [start, end] = page.Row(0);
       std::fill(page.bytes.begin() + static_cast<std::ptrdiff_t>(start) + 5, page.bytes.begin() + static_cast<std::ptrdiff_t>(end), '\xFF');
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{}; }, false},
    {"table_usage_map_on_wrong_pages", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       std::unique_ptr<PageFile> file = PageFile::Open(p.string());
       const RowPointer map = ReadTableDef(*file, 15).usedPages;
       file.reset();
       PagePatch page(p, map.page);
       const auto [start, end] = page.Row(map.row);
       std::fill(page.bytes.begin() + static_cast<std::ptrdiff_t>(start) + 1, page.bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0');
       page.bytes[start + 1] = 29;  // from page 29: the index pages 29 and 32
       page.bytes[start + 5] = 0x09;
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{}; }, false},
    {"table_definition_continuation_zeroed", "test2V2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 19);
       std::fill(page.bytes.begin(), page.bytes.end(), '\0');
       return std::set<std::string>{"MSP_PROJECTS 60:0"};
     },
     [](const fs::path&) {
       // Its catalog row and permissions go with it; their indexes are rebuilt.
       std::vector<std::string> out{"lost MSP_PROJECTS", "dropped MSP_PROJECTS 60:0", "dropped MSysObjects 14:15",
                                    "dropped MSysACEs 27:33", "dropped MSysACEs 27:34"};
       for (const auto& r : Rebuilt("MSysObjects", {"Id", "ParentIdName"})) out.push_back(r);
       out.push_back("rebuilt MSysACEs ObjectId");
       return out;
     }},
    // Two tables whose definitions name the same map rows (MSysNavPaneGroups
    // on page 46, MSysNavPaneGroupToObjects on page 50): each gets a map of
    // its own. The second's rows are on pages its map no longer lists, so
    // they are weighed against its indexes, which know them all.
    {"two_tables_share_their_map_rows", "indexTestV2000.mdb",
     [](const fs::path& p) {
       std::string maps;
       {
         PagePatch first(p, 46);
         // The page map's and the free-space map's row pointers.
         maps = first.bytes.substr(tabledef::kUsedPages, tabledef::kHeaderSize - tabledef::kUsedPages);
       }
       PagePatch second(p, 50);
       second.bytes.replace(tabledef::kUsedPages, maps.size(), maps);
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{}; }, false},
    // Table1's page-map row (page 25 row 0) starts 7 bytes late and reads
    // as a map of no pages, though the definition records 7 rows: the pages
    // the table owns that the global map calls in use are weighed, and the
    // table has no index, so their rows come back, listed (found by fuzzing).
    {"page_map_row_shifted", "overflowTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 25);
       page.bytes[kDataPageRowTableOffset] = static_cast<char>(page.U16At(kDataPageRowTableOffset) + 7);
       return std::set<std::string>{};
     },
     [](const fs::path&) {
       std::vector<std::string> out;
       for (int r = 0; r < 7; ++r) out.push_back("restored Table1 27:" + std::to_string(r));
       return out;
     }, false},
    // A flag of a catalog row's offset flipped (found by fuzzing): flagged
    // deleted, the row of MSysNavPaneGroupCategories is skipped; flagged as
    // moved, MSysRelationships' row reads as a pointer to nowhere. Both
    // tables would be left out, but the catalog's intact indexes name the
    // rows with their keys, so the flags are mended and the rows listed.
    {"catalog_row_flagged_deleted", "indexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 14);
       page.bytes[kDataPageRowTableOffset + 2 * 26 + 1] |= '\x80';
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{"restored MSysObjects 14:26"}; }, false},
    {"catalog_row_flagged_moved", "indexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 14);
       page.bytes[kDataPageRowTableOffset + 2 * 7 + 1] |= '\x40';
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{"restored MSysObjects 14:7"}; }, false},
    // MSysQueries' definition (page 4) copied over MSysACEs' (page 3): the
    // copy's index roots and maps are MSysQueries', so it cannot describe
    // MSysACEs' rows. MSysACEs is left out and every row of it listed,
    // rather than the copy's empty map losing them without a word.
    {"definition_page_copied_over_another", "delColTestV2000.mdb",
     [](const fs::path& p) {
       CopyPage(p, 4, 3);
       return std::set<std::string>{};
     },
     [](const fs::path& original) {
       std::vector<std::string> out = DroppedRowsOf(original, "MSysACEs", "MSysACEs");
       for (const char* change : {"rebuilt MSysObjects ParentIdName", "rebuilt MSysObjects Id", "lost MSysACEs",
                                  "dropped MSysObjects 14:5"}) {
         out.push_back(change);
       }
       return out;
     }},
    // Three bytes of MSysACEs' catalog row hit, its Type among them (found
    // by fuzzing): the row describes some other object under the id that is
    // MSysACEs' definition page, which a renumbered table would take. The
    // checker says so; the row goes, and the table with it, named by its
    // page, every row listed.
    {"catalog_row_type_changed", "mdbreader-creation-date-V2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 17);
       page.bytes.replace(3611, 3, "\xF0\x66\xFC");
       return std::set<std::string>{"MSysObjects 17:5"};
     },
     [](const fs::path& original) {
       std::vector<std::string> out = DroppedRowsOf(original, "MSysACEs", "table on page 3");
       for (const char* change : {"rebuilt MSysObjects ParentIdName", "rebuilt MSysObjects Id", "lost table on page 3",
                                  "dropped MSysObjects 17:5"}) {
         out.push_back(change);
       }
       return out;
     }},
    // The same with the index key over the Type made to match (found by
    // fuzzing; before the checker knew the rule, such a file passed the check
    // and its compaction failed): MSysAccessXML goes, with its permissions.
    {"catalog_row_type_and_key_changed", "testIndexPropertiesV2000.mdb",
     [](const fs::path& p) {
       {
         PagePatch page(p, 14);
         page.bytes[2241] = '\x41';
         page.bytes[2242] = '\0';
       }
       PagePatch index(p, 32);
       index.bytes[3005] = '\x02';
       return std::set<std::string>{"MSysObjects 14:19"};
     },
     [](const fs::path&) {
       std::vector<std::string> out = Rebuilt("MSysObjects", {"ParentIdName", "Id"});
       for (const char* change : {"rebuilt MSysACEs ObjectId", "dropped MSysObjects 14:19", "lost table on page 28",
                                  "dropped MSysACEs 21:55", "dropped MSysACEs 21:56", "dropped MSysACEs 21:57",
                                  "dropped MSysACEs 21:58"}) {
         out.push_back(change);
       }
       return out;
     }},
    // A file cut after page 49 with page 1 (the global map) zeroed (found
    // by fuzzing): MSysNavPaneObjectIDs' map lists its one page, now past
    // the end; page 42, which Access freed long ago, still names the table
    // and holds older rows. Nothing says that page is free, but the map,
    // sound within the file, does not list it: its rows stay out and the
    // table's ten rows are lost, not made up from the old ones.
    {"file_cut_and_global_map_zeroed", "testPromotionV2000.mdb",
     [](const fs::path& p) {
       fs::resize_file(p, 50 * kPageSize);
       PagePatch page(p, 1);
       std::fill(page.bytes.begin(), page.bytes.end(), '\0');
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{"missing MSysNavPaneObjectIDs 10"}; }},
    // The same table's one page (50) zeroed, and the global map calling the
    // old page 42 in use (found by fuzzing with the row audit): the map
    // still reads and lists the lost page, so the old page's rows, which
    // only their owner field names, do not stand in for the ten lost.
    {"listed_page_zeroed_beside_an_old_page_in_use", "testPromotionV2000.mdb",
     [](const fs::path& p) {
       {
         PagePatch lost(p, 50);
         std::fill(lost.bytes.begin(), lost.bytes.end(), '\0');
       }
       CallInUse(p, 42);
       return std::set<std::string>{};
     },
     [](const fs::path&) {
       std::vector<std::string> out{"missing MSysNavPaneObjectIDs 10"};
       for (int r = 0; r < 10; ++r) out.push_back("notrestored MSysNavPaneObjectIDs 42:" + std::to_string(r));
       return out;
     }},
    // A catalog row's offset moved 5 bytes (found by fuzzing with the row
    // audit) spoils the rows of MSysNavPaneGroupToObjects (id 35) and
    // MSysNavPaneObjectIDs (id 40), and the latter's definition page is
    // zeroed too. The catalog's intact index still keys id 40, so that
    // table is left out by the page of its definition and its rows listed,
    // not lost without a word.
    {"catalog_row_and_definition_both_gone", "testPromotionV2000.mdb",
     [](const fs::path& p) {
       {
         PagePatch catalog(p, 17);
         catalog.bytes[kDataPageRowTableOffset + 2 * 21] = static_cast<char>(catalog.bytes[kDataPageRowTableOffset + 2 * 21] + 5);
       }
       PagePatch definition(p, 40);
       std::fill(definition.bytes.begin(), definition.bytes.end(), '\0');
       return std::set<std::string>{"MSysObjects 17:21", "MSysObjects 17:22"};
     },
     [](const fs::path&) {
       std::vector<std::string> out = Rebuilt("MSysObjects", {"ParentIdName", "Id"});
       for (const char* change : {"rebuilt MSysACEs ObjectId", "dropped MSysObjects 17:21", "dropped MSysObjects 17:22",
                                  "lost table on page 35", "lost table on page 40"}) {
         out.push_back(change);
       }
       for (int r = 0; r < 10; ++r) {
         out.push_back("dropped table on page 35 37:" + std::to_string(r));
         out.push_back("dropped table on page 40 50:" + std::to_string(r));
       }
       for (int r = 55; r <= 62; ++r) out.push_back("dropped MSysACEs 43:" + std::to_string(r));
       return out;
     }},
    // The catalog's own definition (page 2) copied over MSysAccessObjects'
    // (found by fuzzing with the row audit): read by the catalog's columns,
    // that table's rows came back as made-up catalog rows. The catalog's
    // definition has its fixed page, so the other is the copy, and its
    // table is left out with its rows and permissions listed.
    {"catalog_definition_copied_over_another", "mdbreader-V2000-empty.mdb",
     [](const fs::path& p) {
       CopyPage(p, kCatalogPage, 15);
       return std::set<std::string>{};
     },
     [](const fs::path& original) {
       std::vector<std::string> out = DroppedRowsOf(original, "MSysAccessObjects", "MSysAccessObjects");
       for (const char* change : {"rebuilt MSysObjects ParentIdName", "rebuilt MSysObjects Id", "rebuilt MSysACEs ObjectId",
                                  "lost MSysAccessObjects", "dropped MSysObjects 14:17", "dropped MSysACEs 21:38",
                                  "dropped MSysACEs 21:39", "dropped MSysACEs 21:40"}) {
         out.push_back(change);
       }
       return out;
     }},
    // A long-value page copied over MSysObjects' page of map rows (page 6):
    // the maps are rewritten in its rows, and the page, whose long values
    // nothing uses, names no owner again as a page of map rows must.
    {"long_value_page_over_map_rows", "test2V2000.mdb",
     [](const fs::path& p) {
       std::string copied;
       {
         PagePatch from(p, 32);
         copied = from.bytes;
       }
       PagePatch page(p, 6);
       page.bytes = copied;
       return std::set<std::string>{};
     },
     [](const fs::path&) { return std::vector<std::string>{}; }, false},
    // A flipped bit in text that no index covers leaves a row that reads
    // well: the checker cannot see it and the copy carries the changed value.
    {"bit_flip_in_text", "compIndexTestV2000.mdb",
     [](const fs::path& p) {
       PagePatch page(p, 17);
       const auto [start, end] = page.Row(0);
       // RS_AGENTE "abc" is the row's first variable-length value, after the fixed long.
       page.bytes[start + 2 + 4] ^= 0x02;
       return std::set<std::string>{"Table1 17:0"};
     },
     [](const fs::path&) { return std::vector<std::string>{}; }, false, false},
};

class CompactRepair : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CompactRepair, SalvagesWhatTheDamageLeft) {
  const DamageCase& c = GetParam();
  ScratchDir dir;
  const fs::path original = Jet4Fixtures() / c.fixture;
  const fs::path source = dir / "damaged.mdb";
  fs::copy_file(original, source);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  const std::set<std::string> touched = c.damage(source);
  {
    auto damaged = PageFile::Open(source.string());
    ASSERT_EQ(CheckDatabase(*damaged).clean(), !c.seen);
  }

  const fs::path output = dir / "repaired.mdb";
  CompactOptions options;
  options.sourcePath = source.string();
  options.destinationPath = output.string();
  const CompactStats stats = Compact(options);
  const RepairReport& report = stats.repair;

  // The report: exactly the expected changes, and counts that add up.
  std::vector<std::string> listed;
  for (const RepairChange& change : report.changes) listed.push_back(Signature(change));
  EXPECT_EQ(Sorted(listed), Sorted(c.changes(original)));
  EXPECT_EQ(report.findings.empty(), !c.seen);
  EXPECT_EQ(report.lossy(), c.lossy);

  // The copy passes the strict check; nothing but it is left beside it.
  auto copy = Database::Open(output.string(), "");
  for (const Finding& f : CheckDatabase(copy->file(), {.strict = true}).findings) ADD_FAILURE() << f.Text();
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
  copy.reset();

  // Every row the damage did not touch is there as it was.
  const std::vector<SourceRow> before = RowsOf(original, false);
  const std::vector<SourceRow> after = RowsOf(output, true);
  std::map<std::string, std::uint64_t> found;
  for (const SourceRow& row : before) ++found[row.table];
  std::multiset<std::string> kept;
  for (const SourceRow& row : after) kept.insert(row.table + "\t" + row.Line());
  auto db = Database::Open(original.string(), "");
  for (const SourceRow& row : before) {
    const std::string where = row.table + " " + std::to_string(row.at.page) + ":" + std::to_string(row.at.row);
    if (touched.count(where) != 0 || !db->catalog().FindTable(row.table)->isUserTable()) continue;
    EXPECT_EQ(kept.count(row.table + "\t" + row.Line()), 1u) << where << " " << row.Line();
  }
  // Every row of the copy is a row of the source, as it was or as the
  // damage left it: none made up, none brought back from deleted ones.
  const std::vector<SourceRow> damaged = RowsOf(source, false);
  std::multiset<std::string> sourceRows;
  for (const SourceRow& row : before) sourceRows.insert(row.table + "\t" + row.Line());
  for (const SourceRow& row : damaged) {
    const std::string where = row.table + " " + std::to_string(row.at.page) + ":" + std::to_string(row.at.row);
    if (touched.count(where) != 0) sourceRows.insert(row.table + "\t" + row.Line());
  }
  for (const SourceRow& row : after) {
    auto it = sourceRows.find(row.table + "\t" + row.Line());
    if (it == sourceRows.end()) {
      ADD_FAILURE() << "not a row of the source: " << row.table << " " << row.Line();
      continue;
    }
    sourceRows.erase(it);
  }
  // A dropped row is listed with every value where its frame was sound;
  // one whose frame is gone, with the values its index keys hold.
  auto rowAt = [](const std::vector<SourceRow>& rows, const RepairChange& change) {
    return std::find_if(rows.begin(), rows.end(), [&](const SourceRow& row) {
      return row.table == change.table && row.at == RowPointer{change.page, change.row};
    });
  };
  for (const RepairChange& change : report.changes) {
    if (change.kind != RepairChange::Kind::DroppedRow || change.values.empty()) continue;
    if (auto it = rowAt(damaged, change); it != damaged.end() && change.values == it->values) continue;
    auto it = rowAt(before, change);
    ASSERT_NE(it, before.end()) << change.Text();
    for (const auto& value : change.values) {
      EXPECT_NE(std::find(it->values.begin(), it->values.end(), value), it->values.end()) << change.Text();
    }
  }
  std::uint64_t dropped = 0;
  for (const RepairChange& change : report.changes) dropped += change.RowsLost();
  EXPECT_EQ(report.lostRows(), dropped);
  for (const auto& [table, counts] : report.tables) {
    if (found.count(table) != 0) {
      EXPECT_EQ(counts.rowsFound, found[table]) << table;
    }
  }

  // Readers we did not write read every table of the copy.
  const auto [tables, status] = RunShell("mdb-tables -1 " + Shell(output.string()));
  EXPECT_EQ(status, 0) << tables;
  std::istringstream names(tables);
  for (std::string table; std::getline(names, table);) {
    if (table.empty()) continue;
    const auto [rows, exported] = RunShell("mdb-export " + Shell(output.string()) + " " + Shell(table));
    EXPECT_EQ(exported, 0) << table << "\n" << rows;
  }
  if (fs::exists(fs::path(JET_READERS_DIR) / "node_modules" / "mdb-reader")) {
    const auto [dump, read] = RunShell("node " + Shell(std::string(JET_READERS_DIR) + "/../compact/compact_dump.mjs") +
                                  " " + Shell(output.string()));
    EXPECT_EQ(read, 0) << dump;
    for (const SourceRow& row : after) {
      EXPECT_EQ(dump.find(row.table + "\tunreadable"), std::string::npos) << row.table;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, CompactRepair, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef JETUTIL_PATH
// jetutil compact as scripts meet it: a line per change on standard error,
// exit 3 only when something was lost, --no-repair refusing.
TEST(CompactRepairJetutil, ListsChangesAndExitsByLoss) {
  struct Case {
    const char* name;
    std::uint32_t page;  // zeroed from byte `from` on; 0: the source as it is
    std::size_t from;
    const char* options;
    int status;
    const char* lastLine;  // "" when standard error stays empty
  };
  // compIndexTestV2000: page 18 holds rows of Table1, page 29 is an intermediate page of its index.
  for (const Case& c : {Case{"torn rows", 18, 2048, "", 3, "table \"Table1\": index \"CD_AGENTE\" rebuilt (its table lost rows)"},
                        Case{"broken index", 29, 0, "", 0, "table \"Table1\": index \"CD_AGENTE\" rebuilt"},
                        Case{"refused", 18, 2048, "--no-repair", 1, "jetutil compact: the source database is damaged"},
                        Case{"sound", 0, 0, "", 0, ""}}) {
    ScratchDir dir;
    const fs::path source = dir / "source.mdb";
    fs::copy_file(Jet4Fixtures() / "compIndexTestV2000.mdb", source);
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
    if (c.page != 0) {
      PagePatch page(source, c.page);
      std::fill(page.bytes.begin() + static_cast<std::ptrdiff_t>(c.from), page.bytes.end(), '\0');
    }
    const fs::path output = dir / "out.mdb";
    const std::string err = (dir / "err").string();
    const auto [out, status] = RunShell("(" + std::string(JETUTIL_PATH) + " compact " + c.options + " " +
                                        Shell(source.string()) + " " + Shell(output.string()) + " 2>" + Shell(err) + ")");
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name << "\n" << out;
    EXPECT_EQ(fs::exists(output), c.status != 1) << c.name;
    std::istringstream lines(ReadAll(err));
    std::string line, last;
    while (std::getline(lines, line)) {
      EXPECT_TRUE(line.starts_with(c.status == 1 ? "jetutil compact: " : "table \"")) << c.name << ": " << line;
      last = line;
    }
    EXPECT_TRUE(last.starts_with(c.lastLine)) << c.name << ": " << last;
  }
}
#endif

// A file cut inside page 292 (found by the mutation run): the catalog rows
// of Shippers and Suppliers lay on page 365 and their definitions on pages
// 400 and 405, all gone. Only the catalog's indexes still name the rows;
// the tables are left out named by their definitions' pages, not silently.
TEST(CompactRepairCut, NamesTablesWhoseCatalogRowsAreGone) {
  ScratchDir dir;
  const fs::path source = dir / "cut.mdb";
  fs::copy_file(fs::path(FIXTURES_DIR) / "jet4-cn" / "northwind.mdb", source);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  fs::resize_file(source, 292 * kPageSize + 3503);
  CompactOptions options;
  options.sourcePath = source.string();
  options.destinationPath = (dir / "repaired.mdb").string();
  const RepairReport report = Compact(options).repair;
  std::set<std::string> lost;
  for (const RepairChange& change : report.changes) {
    if (change.kind == RepairChange::Kind::LostTable) lost.insert(change.table);
  }
  for (const char* table : {"table on page 400", "table on page 405", "Orders", "Order Details", "Products"}) {
    EXPECT_EQ(lost.count(table), 1u) << table;
  }
  EXPECT_TRUE(report.lossy());
  auto copy = Database::Open(options.destinationPath, "");
  for (const Finding& f : CheckDatabase(copy->file(), {.strict = true}).findings) ADD_FAILURE() << f.Text();
}

// Page 1's second row holding no map type we know (found by the check fuzz
// target): the source checks clean, the compaction keeps the row as stored,
// and the copy passes the strict check too.
TEST(CompactSecondGlobalMap, RowOfUnknownTypeIsKeptAndPassesTheStrictCheck) {
  ScratchDir dir;
  const fs::path source = dir / "source.mdb";
  fs::copy_file(Jet4Fixtures() / "mdbreader-V2000-empty.mdb", source);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  {
    PagePatch page(source, 1);
    page.bytes.replace(3957, 7, "\x7F\x80\xFF\x80\xEB\x1D\xC7");
  }
  {
    auto file = PageFile::Open(source.string());
    for (const Finding& f : CheckDatabase(*file).findings) ADD_FAILURE() << f.Text();
  }
  CompactOptions options;
  options.sourcePath = source.string();
  options.destinationPath = (dir / "copy.mdb").string();
  EXPECT_FALSE(Compact(options).repair.repaired());
  auto copy = PageFile::Open(options.destinationPath);
  for (const Finding& f : CheckDatabase(*copy, {.strict = true}).findings) ADD_FAILURE() << f.Text();
  const std::string row = PagePatch(options.destinationPath, 1).bytes.substr(3958, 6);
  EXPECT_EQ(row, std::string("\x80\xFF\x80\xEB\x1D\xC7"));
}

// Without repair a damaged source is refused as it always was.
TEST(CompactRepairOff, RefusesADamagedSource) {
  ScratchDir dir;
  const fs::path source = dir / "damaged.mdb";
  fs::copy_file(Jet4Fixtures() / "compIndexTestV2000.mdb", source);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  {
    PagePatch page(source, 29);
    std::fill(page.bytes.begin(), page.bytes.end(), '\0');
  }
  CompactOptions options;
  options.sourcePath = source.string();
  options.destinationPath = (dir / "out.mdb").string();
  options.repair = false;
  try {
    Compact(options);
    ADD_FAILURE() << "a damaged source was compacted";
  } catch (const JetError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Corrupt);
    EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir / "out.mdb"));
}

}  // namespace
}  // namespace jet
