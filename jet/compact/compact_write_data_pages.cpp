// Writing the data pages of tables.
#include <algorithm>
#include <string>

#include "jet/compact/compact_write.h"
#include "jet/base/jet_error.h"
#include "jet/page/long_value.h"
#include "jet/page/overflow_row.h"
#include "jet/table/row.h"

namespace jet {

// Produces the bytes of a table's data pages in one of two ways. A repacked table is read through
// one forward-moving cursor, kept between calls, and its live rows are laid on fresh pages; any
// other table keeps its layout and has its references overwritten in place. The cursor does not
// seek to the requested page's first row, so skipping or repeating a packed page would put the
// wrong rows on it. Both ways end in PatchRow, which reads old values from the source row and
// writes new ones at the same offsets in the output.
void DataPageWriter::WritePacked(const TablePlan& table, std::uint32_t old, PageSpan bytes) {
  const auto& pages = table.dataPages;
  const auto it = std::lower_bound(pages.begin(), pages.end(), old);
  const std::size_t j = static_cast<std::size_t>(it - pages.begin());
  // The boundary list has one entry more than there are packed pages: with {0, 40, 75}, j may be 0
  // or 1, and j = 2 is refused because 3 >= 3.
  if (it == pages.end() || *it != old || j + 1 >= table.packedFirstOrdinal.size()) {
    throw JetError(ErrorKind::Corrupt, "data page " + std::to_string(old) + ": no page of its table is laid there");
  }
  Cursor& cursor = cursors_[table.def.page];
  if (cursor.where.empty()) cursor.where = "table definition on page " + std::to_string(table.def.page);
  BuildPackedPage(table, cursor, j, bytes);
}

void DataPageWriter::Write(const TablePlan& table, const DataPage& page, PageSpan bytes) {
  const std::uint32_t old = page.number();
  if (table.repack) {
    WritePacked(table, old, bytes);
    return;
  }
  const std::string where = "data page " + std::to_string(old);
  std::vector<std::uint8_t> mapRows;  // the usage-map writer's
  if (auto it = plan_.mapRowsByPage.find(old); it != plan_.mapRowsByPage.end()) mapRows = it->second;
  PutU32(bytes, kDataPageOwnerOffset, plan_.NewPage(page.owner(), "data page"));
  for (std::size_t r = 0; r < page.rowCount(); ++r) {
    // Rewriting these here would read map bytes as table columns.
    if (std::find(mapRows.begin(), mapRows.end(), r) != mapRows.end()) continue;
    const RowSlot& s = page.slot(r);
    const std::uint32_t here = RowPointer{old, static_cast<std::uint8_t>(r)}.raw();
    // The binary search relies on overflowTargets having been sorted after planning gathered it.
    const bool target = std::binary_search(plan_.overflowTargets.begin(), plan_.overflowTargets.end(), here);
    // A slot marked deleted can still hold a row that an overflow pointer leads to, so its
    // contents need renumbering too.
    if (s.deleted() && !target) continue;
    // Such a slot holds a row pointer instead of columns, so it must not reach PatchRow.
    if (s.overflow()) {
      std::uint32_t to = U32(page.page().view(), s.start, where);
      PutU32(bytes, s.start, plan_.NewRowPointer(to, "overflow row"));
      continue;
    }
    PatchRow(table, page.row(r), bytes.subspan(s.start, s.end - s.start), where);
  }
}

// Rewrites the ids and long value pointers of one row (read from `row`,
// written to `out`, the same bytes in the new page).
void DataPageWriter::PatchRow(const TablePlan& table, Bytes row, std::span<std::uint8_t> out,
                              const std::string& where) const {
  const TableDef& def = table.def;
  bool any = !table.idColumns.empty();
  for (const Column& c : def.columns) any = any || c.isLongValue();
  if (!any) return;
  SplitRowInto(def, row, where, fields_);
  const std::vector<RawField>& fields = fields_;
  for (std::size_t c : table.idColumns) {
    const RawField& f = fields[c];
    if (!f.present || f.data.size() != 4) continue;
    // The field's data points into row, so the pointer difference is its offset there, and out has
    // the same layout.
    PutU32(out, static_cast<std::size_t>(f.data.data() - row.data()), plan_.NewId(U32(f.data, 0, where)));
  }
  for (std::size_t c = 0; c < def.columns.size(); ++c) {
    const RawField& f = fields[c];
    if (!def.columns[c].isLongValue() || !f.present || f.data.size() < kLongValueHeaderSize) continue;
    // An inline value lies within the row itself and has no row pointer to renumber.
    if (U32(f.data, 0, where) & kLongValueInlineFlag) continue;
    PutU32(out, static_cast<std::size_t>(f.data.data() - row.data()) + kLongValueRowPointerOffset,
           plan_.NewLongRow(U32(f.data, kLongValueRowPointerOffset, where), "long value"));
  }
}

// Lays out packed page j of a repacked table: its rows from the end of the
// page backwards, the offset table after the header, the free space noted.
void DataPageWriter::BuildPackedPage(const TablePlan& table, Cursor& cursor, std::size_t j, PageSpan bytes) {
  const std::string& where = cursor.where;
  // With boundaries {0, 40, 75}, page 1 takes ordinals 40 to 74 as its rows 0 to 34. NewRowOf
  // computes index pointers by the same rule, so the order of rows here must not change.
  const std::uint32_t first = table.packedFirstOrdinal[j], last = table.packedFirstOrdinal[j + 1];
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  bytes[0] = kPageData;
  bytes[1] = 0x01;
  PutU32(bytes, kDataPageOwnerOffset, plan_.NewPage(table.def.page, "data page"));
  rows_.clear();
  patch_.clear();
  holders_.clear();  // keep the rows' pages while they are laid
  for (std::uint32_t n = 0; n < last - first; ++n) {
    // Advance the cursor to the next live row, as its page's slots say.
    for (;;) {
      if (cursor.page >= table.dataPages.size()) {
        throw JetError(ErrorKind::Corrupt, where + ": fewer rows than counted");
      }
      if (!cursor.data || cursor.data->number() != table.dataPages[cursor.page]) {
        // The page left behind holds rows already taken for this page.
        if (cursor.source) holders_.push_back(std::move(cursor.source));
        cursor.source = file_.Read(table.dataPages[cursor.page]);
        cursor.data.emplace(cursor.source);
      }
      if (cursor.slot < cursor.data->rowCount() && !cursor.data->slot(cursor.slot).deleted()) break;
      // This also steps past a page without rows, as slot 1 is already beyond a count of 0.
      if (++cursor.slot >= cursor.data->rowCount()) {
        ++cursor.page;
        cursor.slot = 0;
      }
    }
    const DataPage& page = *cursor.data;
    const RowSlot& s = page.slot(cursor.slot);
    if (s.overflow()) {
      OverflowData moved = FollowOverflowRowOrThrow(file_, table.def.page,
                                                    RowPointer{page.number(), static_cast<std::uint8_t>(cursor.slot)},
                                                    page.row(cursor.slot));
      // The moved row's own bytes are laid here, so the packed page needs no overflow pointer.
      rows_.push_back(moved.bytes);
      holders_.push_back(std::move(moved.holder));
    } else {
      rows_.push_back(page.row(cursor.slot));
    }
    // The bitmap is indexed by source position, so it is consulted before the cursor moves on.
    // Without a bitmap the row goes to PatchRow, which returns early if the table has nothing to
    // renumber.
    const bool outside = table.longValueSlots.empty() || table.longValueSlots.Test(cursor.page, cursor.slot);
    patch_.push_back(outside || !table.idColumns.empty());
    if (++cursor.slot >= page.rowCount()) {
      ++cursor.page;
      cursor.slot = 0;
    }
  }
  const std::vector<std::uint16_t> starts = LayDataPageRows(bytes, rows_);
  // Patching follows the laying, since copying the rows afterwards would bring the old ids and
  // pointers back.
  for (std::size_t n = 0; n < rows_.size(); ++n) {
    if (patch_[n]) PatchRow(table, rows_[n], bytes.subspan(starts[n], rows_[n].size()), where);
  }
}

}  // namespace jet
