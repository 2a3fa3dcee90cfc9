#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compact_support.h"
#include "jet/check/checker.h"
#include "jet/compact/compactor.h"
#include "jet/engine/connection_string.h"
#include "jet/page/long_value.h"
#include "jet/table/row.h"
#include "jet/table/value_text.h"
#include "jet/page/data_page.h"
#include "tests/support/file_bytes.h"
#include "jet/table/database.h"
#include "jet/engine/jet_engine.h"
#include "jet/base/jet_error.h"
#include "jet/page/usage_map.h"

namespace jet {
namespace {

using namespace jet::testing;

std::uint32_t PageCount(const fs::path& path) {
  return static_cast<std::uint32_t>(fs::file_size(path) / kPageSize);
}

// Every live row of every table, system tables included, decoded; table ids
// (renumbered with their definition pages) read through idMap.
std::map<std::string, std::vector<std::vector<Value>>> AllRows(
    Database& db, const std::map<std::int64_t, std::int64_t>& idMap = {}) {
  std::map<std::string, std::vector<std::vector<Value>>> rows;
  for (const CatalogEntry& table : db.catalog().Tables()) {
    TableDef def = db.LoadTable(table.tablePage());
    std::vector<std::size_t> idColumns;
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
      const std::string& name = def.columns[c].name;
      if ((table.name == "MSysObjects" && (name == "Id" || name == "ParentId")) ||
          (table.name == "MSysACEs" && name == "ObjectId")) {
        idColumns.push_back(c);
      }
    }
    auto& out = rows[table.name];
    db.ForEachRecord(def, [&](std::vector<Value> values) {
      for (std::size_t c : idColumns) {
        if (const auto* id = std::get_if<std::int64_t>(&values[c]); id && idMap.count(*id)) {
          values[c] = idMap.at(*id);
        }
      }
      out.push_back(std::move(values));
    });
  }
  return rows;
}

std::map<std::int64_t, std::int64_t> TableIdMap(const Database& from, const Database& to) {
  std::map<std::int64_t, std::int64_t> ids;
  for (const CatalogEntry& t : from.catalog().Tables()) {
    const auto moved = to.catalog().FindTable(t.name);
    if (moved) ids[t.id] = moved->id;
  }
  return ids;
}

class CompactFixture : public ::testing::TestWithParam<std::string> {};

// The whole contract on a real file: the copy is sound, holds the same rows
// with the same values, keeps the settings and the password, has no free
// page, is never larger, and a second compaction finds nothing to do.
TEST_P(CompactFixture, CopyIsSoundCompleteAndStable) {
  const fs::path source = Jet4Fixtures() / GetParam();
  const std::string password = FixturePassword(GetParam());
  ScratchDir dir;
  const fs::path once = dir / "once.mdb";
  const fs::path twice = dir / "twice.mdb";

  JetEngine().CompactDatabase(BuildConnectionString(source.string(), password),
                              BuildConnectionString(once.string(), password));

  auto before = Database::Open(source.string(), password);
  auto after = Database::Open(once.string(), password);
  const CheckReport sourceReport = CheckDatabase(before->file());
  const CheckReport report = CheckDatabase(after->file());
  for (const Finding& f : report.findings) ADD_FAILURE() << f.Text();
  EXPECT_EQ(report.rowCounts, sourceReport.rowCounts);
  const auto idMap = TableIdMap(*before, *after);
  EXPECT_EQ(idMap.size(), before->catalog().Tables().size());
  EXPECT_EQ(AllRows(*after), AllRows(*before, idMap));
  // Table ids are definition pages, dense from the catalog's own on, unique.
  std::set<std::int64_t> ids;
  for (const CatalogEntry& e : after->catalog().entries()) EXPECT_TRUE(ids.insert(e.id).second) << e.name;
  for (const CatalogEntry& t : after->catalog().Tables()) {
    EXPECT_EQ(after->LoadTable(t.tablePage()).page, static_cast<std::uint32_t>(t.id)) << t.name;
  }

  const Header& h0 = before->header();
  const Header& h1 = after->header();
  EXPECT_EQ(h1.version(), h0.version());
  EXPECT_EQ(h1.codePage(), h0.codePage());
  EXPECT_EQ(h1.sortOrder(), h0.sortOrder());
  EXPECT_EQ(h1.encodingKey(), h0.encodingKey());
  EXPECT_EQ(h1.hasPassword(), !password.empty());

  EXPECT_TRUE(after->FreePages().pages().empty());
  const std::uint64_t sourceFree = before->FreePages().pages().size();
  EXPECT_LE(fs::file_size(once), fs::file_size(source));
  // Free pages are dropped; so are pages that nothing reaches.
  EXPECT_LE(PageCount(once), PageCount(source) - sourceFree) << sourceFree << " free pages";

  after.reset();
  Compact({once.string(), password, twice.string(), password});
  EXPECT_EQ(PageCount(twice), PageCount(once));
  // Every structure is already where a compaction puts it.
  EXPECT_TRUE(ReadAll(twice) == ReadAll(once)) << "a second compaction changed the file";
}

// The distinct pages holding the long values that live rows reference:
// what a page-for-page copy of the long values would keep.
std::uint32_t LongValuePages(Database& db) {
  std::set<std::uint32_t> pages;
  for (const CatalogEntry& table : db.catalog().Tables()) {
    const TableDef def = db.LoadTable(table.tablePage());
    ForEachLiveRow(db.file(), def, [&](const RowLocation&, Bytes row) {
      const std::vector<RawField> fields = SplitRow(def, row, table.name);
      for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (!def.columns[c].isLongValue() || !fields[c].present || fields[c].data.empty()) continue;
        const LongValueRef ref = ParseLongValueRef(fields[c].data, table.name);
        if (ref.kind == LongValueKind::Inline) continue;
        ForEachLongValueRow(db.file(), ref, table.name, [&](RowPointer at, Bytes) { pages.insert(at.page); });
      }
    });
  }
  return static_cast<std::uint32_t>(pages.size());
}

// Long values are repacked: the copy never spreads them over more pages than
// the source did. The contract above proves the values identical and sound.
TEST_P(CompactFixture, LongValuesNeverTakeMorePages) {
  const fs::path source = Jet4Fixtures() / GetParam();
  const std::string password = FixturePassword(GetParam());
  ScratchDir dir;
  const fs::path once = dir / "once.mdb";
  Compact({source.string(), password, once.string(), password});
  EXPECT_LE(LongValuePages(*Database::Open(once.string(), password)),
            LongValuePages(*Database::Open(source.string(), password)));
}

// Each memo/OLE column's maps in the copy are exact, as Access keeps them and
// as another writer relies on them: the owned map lists exactly the pages
// holding the column's live long values, the free-space map a subset of
// those, and no page is listed by two columns. Every map pointer names a map.
TEST_P(CompactFixture, LongValueColumnMapsListExactlyTheColumnsPages) {
  const fs::path source = Jet4Fixtures() / GetParam();
  const std::string password = FixturePassword(GetParam());
  ScratchDir dir;
  const fs::path once = dir / "once.mdb";
  Compact({source.string(), password, once.string(), password});
  auto db = Database::Open(once.string(), password);
  std::map<std::uint32_t, std::string> owner;
  for (const CatalogEntry& table : db->catalog().Tables()) {
    const TableDef def = db->LoadTable(table.tablePage());
    std::map<std::uint16_t, std::set<std::uint32_t>> holding;
    ForEachLiveRow(db->file(), def, [&](const RowLocation&, Bytes row) {
      const std::vector<RawField> fields = SplitRow(def, row, table.name);
      for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (!def.columns[c].isLongValue() || !fields[c].present || fields[c].data.empty()) continue;
        const LongValueRef ref = ParseLongValueRef(fields[c].data, table.name);
        if (ref.kind == LongValueKind::Inline) continue;
        ForEachLongValueRow(db->file(), ref, table.name,
                            [&](RowPointer at, Bytes) { holding[def.columns[c].number].insert(at.page); });
      }
    });
    for (const ColumnUsageMap& m : def.columnMaps) {
      const std::string label = table.name + " column " + std::to_string(m.column);
      ASSERT_NE(m.ownedPages.page, 0u) << label;
      const UsageMap owned = UsageMap::Read(db->file(), m.ownedPages);
      EXPECT_EQ(owned.pagesPastEnd(), 0u) << label;
      const std::set<std::uint32_t> ownedPages(owned.pages().begin(), owned.pages().end());
      EXPECT_EQ(ownedPages, holding[m.column]) << label;
      for (std::uint32_t p : ownedPages) {
        const auto [it, fresh] = owner.emplace(p, label);
        EXPECT_TRUE(fresh) << "page " << p << " is listed by " << label << " and " << it->second;
      }
      holding.erase(m.column);
      if (m.freePages.page == 0) continue;
      const UsageMap free = UsageMap::Read(db->file(), m.freePages);
      EXPECT_EQ(free.pagesPastEnd(), 0u) << label;
      for (std::uint32_t p : free.pages()) EXPECT_TRUE(ownedPages.count(p)) << label << " free page " << p;
    }
    // A column with values has a map to list them.
    for (const auto& [column, pages] : holding) {
      EXPECT_TRUE(pages.empty()) << table.name << " column " << column << " has values but no map";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jet4, CompactFixture, ::testing::ValuesIn(Jet4FixtureNames()),
                         [](const auto& info) { return TestName(info.param); });

// The destination takes the password of its connection string, and only that one.
TEST(CompactPassword, DestinationGetsItsOwnPassword) {
  struct Case {
    const char* fixture;
    std::string from, to;
  };
  const Case cases[] = {
      {"mdbreader-password-V2000_with-password.mdb", "password", "n\"e;w=P"},
      {"mdbreader-password-V2000_with-password.mdb", "password", ""},
      {"mdbreader-password-V2000_no-password.mdb", "", "\xE5\xAF\x86\xE7\xA0\x81-20-chars-long!"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path out = dir / "out.mdb";
    JetEngine().CompactDatabase(BuildConnectionString((Jet4Fixtures() / c.fixture).string(), c.from),
                                BuildConnectionString(out.string(), c.to));
    EXPECT_EQ(Database::Open(out.string(), c.to)->header().hasPassword(), !c.to.empty()) << c.to;
    // Like Jet, a database without a password opens whatever is given.
    if (c.to != c.from && !c.to.empty()) {
      try {
        Database::Open(out.string(), c.from);
        ADD_FAILURE() << "the old password still opens the copy";
      } catch (const JetError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::WrongPassword);
      }
    }
  }
}

TEST(CompactPassword, TooLongForJetIsRefusedWithoutDestination) {
  ScratchDir dir;
  const fs::path out = dir / "out.mdb";
  try {
    Compact({(Jet4Fixtures() / "emptyJet4.mdb").string(), "", out.string(), std::string(21, 'x')});
    FAIL() << "compacted";
  } catch (const JetError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::BadConnectionString);
  }
  EXPECT_FALSE(fs::exists(out));
}

// Access keeps an ODBC link's columns in a local definition whose page is
// the link's id, as a table's is. The check takes such a link for what it
// is, and the compaction moves its definition and renumbers it with the
// tables. (The link here is a fixture's table whose catalog Type is made 4.)
TEST(CompactLinks, OdbcLinkKeepsItsDefinitionUnderItsNewId) {
  ScratchDir dir;
  const fs::path source = dir / "linked.mdb";
  fs::copy_file(Jet4Fixtures() / "testV2000.mdb", source);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  std::string name;
  std::vector<std::string> columns;
  std::size_t typeAt = 0;  // file offset of the link's Type value
  {
    auto db = Database::Open(source.string(), "");
    const CatalogEntry table = db->UserTables().front();
    name = table.name;
    for (const Column& c : db->LoadTable(table.tablePage()).columns) columns.push_back(c.name);
    const TableDef catalog = db->LoadTable(kCatalogPage);
    auto column = [&](const std::string& wanted) {
      return static_cast<std::size_t>(std::find_if(catalog.columns.begin(), catalog.columns.end(),
                                                   [&](const Column& c) { return c.name == wanted; }) -
                                      catalog.columns.begin());
    };
    const std::size_t type = column("Type"), nameColumn = column("Name");
    ASSERT_LT(std::max(type, nameColumn), catalog.columns.size());
    ForEachLiveRow(db->file(), catalog, [&](const RowLocation& at, Bytes row) {
      const std::vector<Value> values = DecodeRow(db->file(), catalog, row, "row");
      if (FormatValue(catalog.columns[nameColumn], values[nameColumn]) != name) return;
      const DataPage page(db->file().Read(at.data.page));
      typeAt = std::size_t{at.data.page} * kPageSize + page.slot(at.data.row).start + 2 +
               catalog.columns[type].fixedOffset;
    });
  }
  ASSERT_NE(typeAt, 0u);
  std::string bytes = test_support::ReadAll(source);
  bytes[typeAt] = static_cast<char>(kObjectLinkedOdbc);
  bytes[typeAt + 1] = 0;
  test_support::WriteAll(source, bytes);
  {
    auto file = PageFile::Open(source.string());
    for (const Finding& f : CheckDatabase(*file).findings) ADD_FAILURE() << f.Text();
  }

  const fs::path out = dir / "out.mdb";
  const CompactStats stats = Compact({source.string(), "", out.string(), ""});
  EXPECT_TRUE(stats.repair.changes.empty());
  auto copy = Database::Open(out.string(), "");
  for (const Finding& f : CheckDatabase(copy->file(), {.strict = true}).findings) ADD_FAILURE() << f.Text();
  const auto link = std::find_if(copy->catalog().entries().begin(), copy->catalog().entries().end(),
                                 [&](const CatalogEntry& e) { return e.name == name; });
  ASSERT_NE(link, copy->catalog().entries().end());
  EXPECT_EQ(link->type, kObjectLinkedOdbc);
  std::vector<std::string> moved;
  for (const Column& c : copy->LoadTable(link->tablePage()).columns) moved.push_back(c.name);
  EXPECT_EQ(moved, columns);
}

// Sources whose long values sit on sparse pages: after compaction they take
// fewer pages, the copy stays sound and every memo and OLE value reads the same.
TEST(CompactLongValues, SparsePagesArePackedTogether) {
  const struct {
    const char* fixture;
    std::uint32_t before, after;
  } cases[] = {
      {"mdbreader-password-V2000_with-password.mdb", 4, 2},
      {"queryTestV2000.mdb", 9, 6},
      {"testIndexPropertiesV2000.mdb", 5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const fs::path source = Jet4Fixtures() / c.fixture;
    const std::string password = FixturePassword(c.fixture);
    ScratchDir dir;
    const fs::path once = dir / "once.mdb";
    Compact({source.string(), password, once.string(), password});
    auto before = Database::Open(source.string(), password);
    auto after = Database::Open(once.string(), password);
    EXPECT_EQ(LongValuePages(*before), c.before);
    EXPECT_EQ(LongValuePages(*after), c.after);
    for (const Finding& f : CheckDatabase(after->file()).findings) ADD_FAILURE() << f.Text();
    EXPECT_EQ(AllRows(*after), AllRows(*before, TableIdMap(*before, *after)));
  }
}

}  // namespace
}  // namespace jet
