#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compact_support.h"
#include "tests/support/shell_command.h"
#include "jet/catalog.h"
#include "jet/checker.h"
#include "jet/connection_string.h"
#include "jet/database.h"
#include "jet/jet_engine.h"

namespace jet {
namespace {

using namespace jet::testing;
using test_support::RunCommand;
using test_support::ShellQuote;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Ids of tables, by name; the compactor renumbers tables with their pages.
std::map<std::string, std::int64_t> TableIds(const fs::path& db, const std::string& password) {
  std::map<std::string, std::int64_t> ids;
  auto open = Database::Open(db.string(), password);
  for (const CatalogEntry& e : open->catalog().Tables()) ids[e.name] = e.id;
  return ids;
}

// mdb-export of one table, rows sorted, with the source's table ids replaced by the copy's
// in the columns that hold them; binary values in hex so that every record
// is one line.
std::string ExportTable(const fs::path& db, const std::string& table,
                        const std::map<std::int64_t, std::int64_t>& idMap) {
  const std::vector<std::string> lines = Lines(RunCommand("mdb-export -b hex " + ShellQuote(db.string()) + " " + ShellQuote(table)));
  if (lines.empty()) return "";
  std::vector<std::string> wanted;
  if (table == "MSysObjects") wanted = {"Id", "ParentId"};
  if (table == "MSysACEs") wanted = {"ObjectId"};
  // The id columns come first in both tables, before any quoted field.
  std::vector<std::size_t> idFields;
  std::vector<std::string> header;
  std::istringstream in(lines[0]);
  for (std::string name; std::getline(in, name, ',');) header.push_back(name);
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (std::find(wanted.begin(), wanted.end(), header[i]) != wanted.end()) idFields.push_back(i);
  }
  // Rows are compared as a sorted list: readers list overflow rows where
  // their data lies, and the compactor brings that data back into place.
  std::vector<std::string> rows;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    const std::size_t leading = idFields.empty() ? 0 : idFields.back() + 1;
    for (std::size_t i = 0; i < leading; ++i) {
      const std::size_t comma = lines[l].find(',', from);
      fields.push_back(lines[l].substr(from, comma - from));
      from = comma == std::string::npos ? lines[l].size() : comma + 1;
    }
    for (std::size_t i : idFields) {
      if (fields[i].empty() || fields[i].find_first_not_of("-0123456789") != std::string::npos) continue;
      auto it = idMap.find(std::stoll(fields[i]));
      if (it != idMap.end()) fields[i] = std::to_string(it->second);
    }
    std::string line;
    for (const std::string& f : fields) line += f + ",";
    rows.push_back(line + lines[l].substr(std::min(from, lines[l].size())));
  }
  std::sort(rows.begin(), rows.end());
  std::string out = lines[0] + "\n";
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

std::string IdMapArgument(const std::map<std::int64_t, std::int64_t>& idMap) {
  std::string out;
  for (const auto& [from, to] : idMap) out += std::to_string(from) + "=" + std::to_string(to) + ",";
  return out;
}

// Compacts a database and maps its table ids through the renumbering.
class CompactTest : public ::testing::Test {
 protected:
  void Compact(const fs::path& source, const std::string& password) {
    source_ = source;
    output_ = dir_ / "compacted.mdb";
    password_ = password;
    JetEngine().CompactDatabase(BuildConnectionString(source_.string(), password_),
                                BuildConnectionString(output_.string(), password_));
    const auto before = TableIds(source_, password_);
    const auto after = TableIds(output_, password_);
    for (const auto& [name, id] : before) {
      ASSERT_EQ(after.count(name), 1u) << name;
      idMap_[id] = after.at(name);
    }
  }

  std::string MdbReaderDump(const fs::path& db, const std::map<std::int64_t, std::int64_t>& idMap) {
    return RunCommand("TZ=UTC JETUTIL_PASSWORD=" + ShellQuote(password_) + " node " +
                      ShellQuote(std::string(JET_READERS_DIR) + "/../compact/compact_dump.mjs") + " " +
                      ShellQuote(db.string()) + " " + ShellQuote(IdMapArgument(idMap)));
  }

  ScratchDir dir_;
  fs::path source_, output_;
  std::string password_;
  std::map<std::int64_t, std::int64_t> idMap_;
};

class CompactExternal : public CompactTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { Compact(Jet4Fixtures() / GetParam(), FixturePassword(GetParam())); }
};

// jet-inflate's output is a database the other readers accept, with many
// rows, deleted rows and free pages; its copy is sound, smaller, and read the same.
struct InflatedCase {
  std::string fixture;
  std::string table;
  std::string factor;
  bool onlyThisTable = false;  // grow just `table`, not every table
  // Free pages the copy keeps: a full index of nearly equal keys whose
  // entries no longer fit their pages once rows move is laid out again and
  // leaves the pages it no longer needs free.
  std::size_t freeAfter = 0;
};

void PrintTo(const InflatedCase& c, std::ostream* os) { *os << c.fixture << " " << c.table << " x" << c.factor; }

class CompactInflated : public CompactTest, public ::testing::WithParamInterface<InflatedCase> {};

#ifdef JET_INFLATE_PATH
TEST_P(CompactInflated, InflatedDatabaseIsReadAlikeAndShrinks) {
  const InflatedCase& c = GetParam();
  const fs::path inflated = dir_ / "inflated.mdb";
  RunCommand(ShellQuote(JET_INFLATE_PATH) + " " + ShellQuote((Jet4Fixtures() / c.fixture).string()) + " " +
             ShellQuote(inflated.string()) + " " + c.factor + (c.onlyThisTable ? " " + ShellQuote(c.table) : ""));
  auto db = Database::Open(inflated.string(), "");
  EXPECT_TRUE(CheckDatabase(db->file()).clean());
  const auto table = db->catalog().FindTable(c.table);
  ASSERT_TRUE(table);
  const std::uint64_t rows = db->CountRows(db->LoadTable(table->tablePage()));
  EXPECT_GT(rows, 10000u);
  EXPECT_GT(db->FreePages().pages().size(), 50u);
  db.reset();
  // mdb-export: a header line, then one line per live row.
  EXPECT_EQ(Lines(RunCommand("mdb-export " + ShellQuote(inflated.string()) + " " + ShellQuote(c.table))).size(), rows + 1);

  ASSERT_NO_FATAL_FAILURE(Compact(inflated, ""));
  EXPECT_LT(fs::file_size(output_), fs::file_size(inflated));
  auto copy = Database::Open(output_.string(), "");
  const CheckReport report = CheckDatabase(copy->file(), {.strict = true});
  for (const Finding& f : report.findings) ADD_FAILURE() << f.Text();
  EXPECT_EQ(copy->FreePages().pages().size(), c.freeAfter);
  EXPECT_EQ(ExportTable(output_, c.table, {}), ExportTable(inflated, c.table, {}));
#ifdef JETUTIL_PATH
  EXPECT_EQ(RunCommand(ShellQuote(JETUTIL_PATH) + " dump " + ShellQuote(output_.string()) + " " + ShellQuote(c.table)),
            RunCommand(ShellQuote(JETUTIL_PATH) + " dump " + ShellQuote(inflated.string()) + " " + ShellQuote(c.table)));
#endif
  if (fs::exists(fs::path(JET_READERS_DIR) / "node_modules" / "mdb-reader")) {
    EXPECT_EQ(MdbReaderDump(output_, {}), MdbReaderDump(inflated, idMap_));
  }
}

// fixedTextTestV2000's users grown fourfold: its one-character and datetime
// indexes hold nearly equal keys on pages packed full by prefix sharing.
INSTANTIATE_TEST_SUITE_P(Jet4, CompactInflated,
                         ::testing::Values(InflatedCase{"delTestV2000.mdb", "Table", "3"},
                                           InflatedCase{"fixedTextTestV2000.mdb", "users", "4", true, 2}),
                         [](const auto& info) { return TestName(info.param.fixture); });
#endif

// mdbtools and mdb-reader read the same tables, system tables included, with
// the same rows from the source and from the copy; table ids are compared
// through the renumbering.
TEST_P(CompactExternal, BothReadersReadTheSameRows) {
  const std::string tables = RunCommand("mdb-tables -S -1 " + ShellQuote(source_.string()));
  EXPECT_EQ(RunCommand("mdb-tables -S -1 " + ShellQuote(output_.string())), tables);
  for (const std::string& table : Lines(tables)) {
    EXPECT_EQ(ExportTable(output_, table, {}), ExportTable(source_, table, idMap_)) << "mdbtools: " << table;
  }
  if (!fs::exists(fs::path(JET_READERS_DIR) / "node_modules" / "mdb-reader")) {
    GTEST_SKIP() << "mdb-reader is not installed (scripts/install-deps.sh test)";
  }
  // mdb-reader refuses some system tables (column types it does not know);
  // the dump names them, so the copy must be refused exactly where the source is.
  const std::string before = MdbReaderDump(source_, idMap_);
  EXPECT_NE(before.find("MSysObjects\t#table"), std::string::npos);
  EXPECT_EQ(MdbReaderDump(output_, {}), before) << "mdb-reader";
}

INSTANTIATE_TEST_SUITE_P(Jet4, CompactExternal, ::testing::ValuesIn(Jet4FixtureNames()),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
}  // namespace jet
