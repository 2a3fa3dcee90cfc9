// Index keys re-encoded from rows: every entry of every index (system tables
// too) of every Jet 4 fixture must equal the key encoded from the row it
// points at, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jet/index/keys/index_key.h"
#include "jet/index/index_tree.h"
#include "reader_support.h"
#include "tests/support/hex.h"

namespace jet {
namespace {

using test_support::Hex;

// Counts gathered over all fixtures: the test checks mismatches at its end and prints the others.
struct Tally {
  // A descending column counts under its own label, with " desc" added. An entry adds one to each
  // distinct label of its index, and only when its key matches.
  std::map<std::string, std::size_t> keysByType;  // keys holding a column of the type
  std::size_t entries = 0;
  std::size_t mismatches = 0;
};

// Decodes the table's live rows once, then walks each index tree and encodes a key from the row
// each entry points at. The map must be filled before the walk, since entries come in key order
// and not in the order rows are read.
void CheckTableIndexes(Database& db, const std::string& fixture, const CatalogEntry& table, Tally& tally) {
  const TableDef def = db.LoadTable(table.tablePage());
  if (def.realIndexes.empty()) return;
  std::map<std::uint32_t, std::vector<Value>> rows;  // by RowPointer::raw()
  db.ForEachRow(def, [&](const RowLocation& at, Bytes bytes) {
    rows.emplace(at.row.raw(), DecodeRow(db.file(), def, bytes, "row " + std::to_string(at.row.raw())));
  });
  for (std::size_t n = 0; n < def.realIndexes.size(); ++n) {
    const RealIndex& index = def.realIndexes[n];
    std::set<std::string> types;
    // An index names its columns by number, not by their place in def.columns, so each one has to
    // be searched for.
    for (const IndexColumn& ic : index.columns)
      for (const Column& c : def.columns)
        if (c.number == ic.column) types.insert(ColumnTypeName(c.type) + (ic.ascending ? "" : " desc"));
    IndexTree tree(
        [&](std::uint32_t page, std::vector<std::uint8_t>& out) {
          PageRef ref = db.file().Read(page);
          out.assign(ref->bytes.begin(), ref->bytes.end());
        },
        index.firstPage, db.file().pageCount());
    tree.ForEachEntry([&](const IndexEntry& e) {
      ++tally.entries;
      const auto row = rows.find(RowPointer{e.dataPage, e.dataRow}.raw());
      // ASSERT leaves only the lambda, so the walk goes on with the next entry. Such an entry
      // fails here and is not counted in mismatches.
      ASSERT_NE(row, rows.end()) << fixture << " " << table.name << " index " << n << ": entry at no live row";
      const std::vector<std::uint8_t> key = EncodeIndexKey(def, index, row->second);
      if (key != e.key) {
        // Prints the first 20 differing keys over all fixtures, not per table. Later ones are only
        // counted, and the count fails the test at its end.
        if (++tally.mismatches <= 20) {
          std::string values;
          for (const IndexColumn& ic : index.columns)
            for (std::size_t i = 0; i < def.columns.size(); ++i)
              if (def.columns[i].number == ic.column) values += FormatValue(def.columns[i], row->second[i]) + " | ";
          ADD_FAILURE() << fixture << " " << table.name << " index " << n << " row " << e.dataPage << ":"
                        << int{e.dataRow} << " values " << values << "\n stored  " << Hex(e.key)
                        << "\n encoded " << Hex(key);
        }
        return;
      }
      for (const std::string& t : types) ++tally.keysByType[t];
    });
  }
}

TEST(IndexKeyFixtures, EveryStoredKeyIsTheEncodingOfItsRow) {
  Tally tally;
  for (const std::string& fixture : testing::AllJet4Fixtures()) {
    auto db = Database::Open(testing::Jet4Fixture(fixture), testing::PasswordOf(fixture));
    for (const CatalogEntry& table : db->catalog().Tables()) CheckTableIndexes(*db, fixture, table, tally);
  }
  EXPECT_EQ(tally.mismatches, 0u) << "of " << tally.entries << " entries";
  std::string counts;
  for (const auto& [type, count] : tally.keysByType) counts += "  " + type + ": " + std::to_string(count) + "\n";
  std::cout << "index keys compared: " << tally.entries << "\n" << counts;
}

}  // namespace
}  // namespace jet
