#include <gtest/gtest.h>

#include <ostream>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/check/checker.h"
#include "jet/table/database.h"
#include "jet/index/keys/index_key.h"
#include "jet/index/index_tree.h"
#include "jet/table/row.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell_command.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using test_support::RunCommand;
using test_support::ShellQuote;

// The number after "label: " in a tool's report.
std::uint64_t Reported(const std::string& text, const std::string& label) {
  const auto at = text.find(label + ": ");
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + label.size() + 2));
}

void ExpectClean(const fs::path& db) {
  auto open = Database::Open(db.string(), "");
  const CheckReport report = CheckDatabase(open->file());
  for (std::size_t i = 0; i < report.findings.size() && i < 10; ++i) {
    ADD_FAILURE() << db.filename() << ": " << report.findings[i].Text();
  }
}

// mdbtools and mdb-reader read every table as jetutil does.
void ExpectReadersAgree(const fs::path& db) {
  RunCommand(ShellQuote(NODE_PATH) + " " + ShellQuote(std::string(JET_READERS_DIR) + "/compare.mjs") + " " +
             ShellQuote(JETUTIL_PATH) + " " + ShellQuote(db.string()));
}

struct Case {
  const char* name;
  const char* fixture;
  const char* table;
  int megabytes;
  int longEvery;  // 0: the table has no long values outside its rows
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // Unique long and text indexes; a memo in a row of its own and an OLE chain.
    {"LongValuesAndUniqueKeys", "test2V2000.mdb", "MSP_PROJECTS", 3, 3},
    // A unique index over a text and a long column, another over text alone.
    {"TwoColumnUniqueIndex", "testIndexPropertiesV2000.mdb", "TableUnique2_temp", 3, 0},
    // A descending index whose old tree spans several pages, which become free.
    {"DescendingOldTree", "compIndexTestV2000.mdb", "Table1", 3, 0},
    // An index that leaves out rows whose columns are all null.
    {"IgnoreNulls", "testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", 2, 0},
};

class GrownDatabase : public ::testing::TestWithParam<Case> {
 protected:
  test_support::ScratchDir dir_{"jet-inflate-"};
};

// The grown file is sound, every index holds the key EncodeIndexKey makes
// for the row each entry points at, the other readers read it alike, and
// its compaction is sound and read alike too.
TEST_P(GrownDatabase, IsSoundReadAlikeAndCompacts) {
  const Case& c = GetParam();
  const fs::path grown = dir_ / "grown.mdb";
  const fs::path compacted = dir_ / "compacted.mdb";
  const std::string report =
      RunCommand(ShellQuote(JET_INFLATE_PATH) + (c.longEvery ? " --long-every " + std::to_string(c.longEvery) : "") + " " +
                 ShellQuote((fs::path(FIXTURES_DIR) / "jet4" / c.fixture).string()) + " " + ShellQuote(grown.string()) + " " +
                 std::to_string(c.megabytes) + " " + c.table);
  EXPECT_GT(Reported(report, "rows added"), 200u) << report;
  if (c.longEvery) {
    EXPECT_GT(Reported(report, "long value bytes added"), 100000u) << report;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectClean(grown));

  {
    auto db = Database::Open(grown.string(), "");
    const TableDef def = db->LoadTable(c.table);
    ASSERT_FALSE(def.realIndexes.empty());
    std::unordered_map<std::uint32_t, std::vector<Value>> rows;
    db->ForEachRow(def, [&](const RowLocation& at, Bytes row) {
      rows[at.row.raw()] = DecodeRow(db->file(), def, row, "row");
    });
    EXPECT_EQ(rows.size(), def.rowCount);
    bool intermediate = false;
    for (const RealIndex& index : def.realIndexes) {
      struct Pages : IndexTreeVisitor {
        bool intermediate = false;
        void OnPage(const IndexPage& page, int) override { intermediate = intermediate || !page.leaf; }
      } pages;
      const IndexTree tree(
          [&](std::uint32_t page, std::vector<std::uint8_t>& out) {
            PageRef p = db->file().Read(page);
            out.assign(p->bytes.begin(), p->bytes.end());
          },
          index.firstPage, db->file().pageCount());
      tree.Walk(pages);
      intermediate = intermediate || pages.intermediate;
      std::size_t wrong = 0;
      tree.ForEachEntry([&](const IndexEntry& e) {
        const auto row = rows.find(RowPointer{e.dataPage, e.dataRow}.raw());
        if (row == rows.end() || EncodeIndexKey(def, index, row->second) != e.key) ++wrong;
      });
      EXPECT_EQ(wrong, 0u) << "entries whose key is not their row's";
    }
    EXPECT_TRUE(intermediate) << "the grown indexes should need intermediate pages";
  }
  ASSERT_NO_FATAL_FAILURE(ExpectReadersAgree(grown));

  RunCommand(ShellQuote(JETUTIL_PATH) + " compact " + ShellQuote(grown.string()) + " " + ShellQuote(compacted.string()));
  ASSERT_TRUE(fs::exists(compacted));
  EXPECT_LT(fs::file_size(compacted), fs::file_size(grown));
  ExpectClean(compacted);
  ExpectReadersAgree(compacted);
}

INSTANTIATE_TEST_SUITE_P(Tables, GrownDatabase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jet
