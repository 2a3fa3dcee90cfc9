// OverflowRow: following a row that was moved off its home slot to the row
// that holds its data. Every reader of rows (the row scan, the checker, the
// salvage, the compaction plan and writer) follows them here, with one limit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jet/base/format.h"
#include "jet/file/page_file.h"

namespace jet {

// Access moves a row that grew past its page's room: the home slot, flagged
// overflow, keeps only a pointer to the data (row byte, three page bytes),
// and the data is written as a row flagged deleted so that scans skip it.
// Real databases show one hop; a row moved again may be left pointing at its
// earlier place, which then points on, so a chain is legal. The limit only
// stops a loop in a damaged file, and is loose so that no chain Access could
// leave is called damage.
inline constexpr int kMaxOverflowHops = 8;

// Where an overflow row's data was found.
struct OverflowData {
  RowPointer at;                // the row holding the data
  Bytes bytes;                  // its bytes, valid while `holder` is kept
  PageRef holder;
  std::vector<RowPointer> hops;  // every row passed, the data row last
};

// Follows the overflow row whose slot holds `stub`, on a page of the table
// whose definition is on page `owner`, reading pages through `read` (pages
// 0 to pageCount - 1 exist). Each hop must lead to an existing row flagged
// deleted, on a data page of the same table; `claim`, when given, is asked
// for each row reached and answers false when another row uses it already.
// Returns "" with `out` filled in, or what is wrong, worded to follow
// "overflow row P:R" (e.g. "points at page 792, outside the file").
std::string FollowOverflowRow(std::uint32_t pageCount, const std::function<PageRef(std::uint32_t)>& read,
                              std::uint32_t owner, Bytes stub, OverflowData& out,
                              const std::function<bool(RowPointer)>& claim = {});
// The same through a page source.
std::string FollowOverflowRow(PageFile& file, std::uint32_t owner, Bytes stub, OverflowData& out,
                              const std::function<bool(RowPointer)>& claim = {});

// The same, throwing JetError(Corrupt, "overflow row on page P row R: ...")
// where the way is damaged: for readers that stop at damage.
OverflowData FollowOverflowRowOrThrow(PageFile& file, std::uint32_t owner, RowPointer home, Bytes stub);

}  // namespace jet
