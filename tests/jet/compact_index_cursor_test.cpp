// The entry cursor a rebuilt index is laid out from: the same entries, in
// the same order, as a walk of the whole tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/compact/compact_index_entries.h"
#include "jet/index/index_tree.h"
#include "jet/base/jet_error.h"
#include "reader_support.h"

namespace jet {
namespace {

// Reads each index twice, first through the tree walk's callback into a vector that serves as the
// reference, then by pulling from the cursor, and compares the two position by position.
TEST(CompactIndexCursor, GivesTheWalksEntriesInOrder) {
  std::size_t indexes = 0, entries = 0;
  for (const std::string& fixture : testing::AllJet4Fixtures()) {
    auto db = Database::Open(testing::Jet4Fixture(fixture), testing::PasswordOf(fixture));
    PageFile& file = db->file();
    for (const CatalogEntry& table : db->catalog().Tables()) {
      const TableDef def = db->LoadTable(table.tablePage());
      for (const RealIndex& index : def.realIndexes) {
        if (index.firstPage == 0) continue;
        std::vector<IndexEntry> walked;
        SourceIndexTree(file, index.firstPage).ForEachEntry([&](const IndexEntry& e) { walked.push_back(e); });
        IndexEntryCursor cursor(SourceIndexReader(file), index.firstPage, file.pageCount());
        std::size_t n = 0;
        for (const IndexEntry* e = cursor.Next(); e; e = cursor.Next(), ++n) {
          // Must stop the test before walked[n] is read: after three walked entries, a fourth from
          // the cursor arrives with n at 3.
          ASSERT_LT(n, walked.size()) << fixture << " " << table.name << ": more entries than the walk";
          EXPECT_TRUE(e->key == walked[n].key && e->dataPage == walked[n].dataPage && e->dataRow == walked[n].dataRow)
              << fixture << " " << table.name << ": entry " << n;
        }
        // The loop catches only surplus or differing entries; a cursor that ends early shows up
        // here.
        EXPECT_EQ(n, walked.size()) << fixture << " " << table.name;
        EXPECT_EQ(cursor.Next(), nullptr) << "stays at the end";
        ++indexes;
        entries += n;
      }
    }
  }
  // Also keeps the test from passing on nothing: with no index read, both counts are 0 and the
  // comparison fails.
  EXPECT_GT(entries, indexes) << "the fixtures hold indexes of several entries";
}

TEST(CompactIndexCursor, ARootOutsideTheFileIsCorrupt) {
  auto db = Database::Open(testing::Jet4Fixture("indexTestV2000.mdb"), "");
  PageFile& file = db->file();
  try {
    // Pages count from 0, so pageCount() is the first number past the end. Next() is not called,
    // so construction itself must throw.
    IndexEntryCursor cursor(SourceIndexReader(file), file.pageCount(), file.pageCount());
    FAIL() << "no error";
  } catch (const JetError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Corrupt);
    EXPECT_NE(std::string(e.what()).find("outside the file"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace jet
