// Writing long-value (LVAL) pages.
#include <algorithm>
#include <string>

#include "jet/compact/compact_write.h"
#include "jet/page/long_value.h"

namespace jet {
namespace {

// Lays out packed long-value page j of a column: its rows from the end of
// the page backwards, each chain link pointing at its row's new place.
void BuildLongValuePage(PageFile& file, const CompactPlan& plan, const LongColumnPlan& column, std::size_t j,
                        PageSpan bytes) {
  const std::string where = "long values of table definition " + std::to_string(column.table);
  std::vector<Bytes> rows;
  std::vector<PageRef> holders;
  for (std::uint32_t i = column.packed[j]; i < column.packed[j + 1]; ++i) {
    holders.emplace_back();
    rows.push_back(ReadRowAt(file, RowPointer::FromRaw(column.rows[i]), holders.back(), where));
  }
  // The header (type, "LVAL" and the bytes after it) stays as the source page had it.
  const std::vector<std::uint16_t> starts = LayDataPageRows(bytes, rows);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    if (std::binary_search(plan.chainRows.begin(), plan.chainRows.end(), column.rows[column.packed[j] + n])) {
      PutU32(bytes, starts[n], plan.NewLongRow(U32(rows[n], 0, where), "long value chain"));
    }
  }
}

}  // namespace

void WriteLongValuePage(PageFile& file, const CompactPlan& plan, const DataPage& page, PageSpan bytes) {
  const std::uint32_t old = page.number();
  const auto home =
      std::lower_bound(plan.packedLongHome.begin(), plan.packedLongHome.end(), old,
                       [](const CompactPlan::PackedLongHome& h, std::uint32_t page) { return h.page < page; });
  if (home != plan.packedLongHome.end() && home->page == old) {
    BuildLongValuePage(file, plan, plan.longColumns[home->column], home->packed, bytes);
    return;
  }
  const std::string where = "data page " + std::to_string(old);
  auto lo = std::lower_bound(plan.chainRows.begin(), plan.chainRows.end(), RowPointer{old, 0}.raw());
  for (; lo != plan.chainRows.end() && RowPointer::FromRaw(*lo).page == old; ++lo) {
    const RowSlot& s = page.slot(RowPointer::FromRaw(*lo).row);
    RequireRange(page.page().view(), s.start, 4, where);
    std::uint32_t next = U32(page.page().view(), s.start, where);
    PutU32(bytes, s.start, plan.NewRowPointer(next, "long value chain"));
  }
}

}  // namespace jet
