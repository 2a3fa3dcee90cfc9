/*
 * Follows a moved row from the pointer in its home slot through rows flagged deleted, until one
 * without the overflow flag holds the data. The first function does the walk and returns any
 * problem as text, so a caller can report it and carry on. The second supplies the pages from a
 * PageFile, and the third turns the text into an exception.
 */
#include "jet/page/overflow_row.h"

#include <optional>

#include "jet/page/data_page.h"
#include "jet/base/jet_error.h"

namespace jet {

namespace {


}  // namespace

std::string FollowOverflowRow(std::uint32_t pageCount, const std::function<PageRef(std::uint32_t)>& read,
                              std::uint32_t owner, Bytes stub, OverflowData& out,
                              const std::function<bool(RowPointer)>& claim) {
  // Lets a caller reuse `out`. After a failure it may be partly filled, so it counts only when the
  // returned text is empty.
  out.hops.clear();
  for (int hop = 0; hop < kMaxOverflowHops; ++hop) {
    if (stub.size() < 4) return "is too short for its pointer";
    // The row number comes first, then the page, low byte first: 05 34 12 00 is row 5 of page
    // 0x1234.
    const RowPointer target{static_cast<std::uint32_t>(stub[1] | (stub[2] << 8) | (stub[3] << 16)), stub[0]};
    if (target.page == 0 || target.page >= pageCount) {
      return "points at page " + std::to_string(target.page) + ", outside the file";
    }
    // Optional, because the constructor throws on a bad page and the object must outlive the try
    // block: `slot` refers into it.
    std::optional<DataPage> page;
    try {
      out.holder = read(target.page);
      page.emplace(out.holder);
    } catch (const JetError& e) {
      return "points at a page that is no data page: " + std::string(e.what());
    }
    // A long value page keeps "LVAL" in the owner bytes, which could equal a damaged owner number,
    // so it is tested separately.
    if (page->owner() != owner || page->isLongValuePage()) {
      return "points at row " + RowText(target) + " on a page of another owner";
    }
    if (target.row >= page->rowCount()) return "points at row " + RowText(target) + ", which does not exist";
    const RowSlot& slot = page->slot(target.row);
    // A row not flagged deleted is read by scans in its own right, so following it would give its
    // data twice.
    if (!slot.deleted()) {
      return "points at row " + RowText(target) + ", which is also a row of its own (it would be read twice)";
    }
    // Without a `claim` function, shared rows are not looked for.
    if (claim && !claim(target)) return "points at row " + RowText(target) + ", which another row uses";
    try {
      // Either the data or, if the slot is flagged overflow, the pointer for the next turn. The
      // view stays valid because out.holder has the page.
      stub = page->row(target.row);
    } catch (const JetError& e) {
      return "points at row " + RowText(target) + ": " + e.what();
    }
    out.hops.push_back(target);
    if (!slot.overflow()) {
      out.at = target;
      out.bytes = stub;
      return {};
    }
  }
  // Reached when the eighth row is still flagged overflow, as in a loop.
  return "leads through more than " + std::to_string(kMaxOverflowHops) + " moved rows";
}

std::string FollowOverflowRow(PageFile& file, std::uint32_t owner, Bytes stub, OverflowData& out,
                              const std::function<bool(RowPointer)>& claim) {
  return FollowOverflowRow(
      file.pageCount(), [&file](std::uint32_t page) { return file.Read(page); }, owner, stub, out, claim);
}

OverflowData FollowOverflowRowOrThrow(PageFile& file, std::uint32_t owner, RowPointer home, Bytes stub) {
  OverflowData out;
  // Passes no `claim`, so a row shared with another is not noticed here.
  const std::string problem = FollowOverflowRow(file, owner, stub, out);
  if (!problem.empty()) {
    throw JetError(ErrorKind::Corrupt,
                   "overflow row on page " + std::to_string(home.page) + " row " + std::to_string(home.row) + ": " +
                       problem);
  }
  return out;
}

}  // namespace jet
