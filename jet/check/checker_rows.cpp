// Data pages and rows: the row table's layout, overflow rows followed,
// each field held to its type, long values followed to their rows.
#include "jet/check/checker_work.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jet/base/jet_error.h"
#include "jet/page/long_value.h"
#include "jet/page/overflow_row.h"

namespace jet::check_work {

// The page at live.pages()[index].
void Checker::CheckDataPage(TableContext& table, std::size_t index, RowSet& live) {
  const std::uint32_t number = live.pages()[index];
  const TableDef& def = table.def;
  const std::string& label = table.label;
  Claim(number, table.rowsOwner, "data page");
  std::optional<DataPage> page;
  try {
    page.emplace(file_.Read(number));
  } catch (const JetError& e) {
    Add("data page", number, label + ": " + e.what());
    return;
  }
  if (page->isLongValuePage()) {
    Add("data page", number, "the page map of " + label + " lists a long-value page");
    return;
  }
  if (page->owner() != def.page) {
    Add("data page", number, "the page map of " + label + " lists it, but it belongs to table definition " +
                                 std::to_string(page->owner()));
    return;
  }
  CheckLayout(*page);
  for (std::size_t i = 0; i < page->rowCount(); ++i) {
    const RowSlot& slot = page->slot(i);
    if (slot.deleted()) continue;
    const RowPointer at{number, static_cast<std::uint8_t>(i)};
    if (walk_ == nullptr) {
      live.InsertAt(index, at);
    } else if (live.MarkAt(index, at)) {
      ++walk_->liveRows;
    }
    PageRef holder;
    std::optional<Bytes> data = slot.overflow() ? FollowOverflow(def, label, at, page->row(i), holder)
                                                : std::optional<Bytes>(page->row(i));
    if (data) CheckRow(RowSite{table, at}, *data);
  }
}

// The row offset table: rows inside the page, not overlapping, and the
// free-space field equal to the gap between the table and the lowest row
// (Access does not count deleted rows' bytes as free until it compacts).
void Checker::CheckLayout(const DataPage& page) {
  const std::size_t tableEnd = kDataPageRowTableOffset + 2 * page.rowCount();
  std::size_t lowest = kPageSize;
  // Every row takes a byte at least, so a page holds no more extents than
  // bytes past its row table; they stay on the stack, each start above its
  // end in one number, so that they sort as (start, end) pairs do.
  std::array<std::uint32_t, kPageSize / 2> extents;  // left unset: only [0, count) is read
  std::size_t count = 0;
  bool descending = true;  // as Access lays them: then no sort is needed
  for (std::size_t i = 0; i < page.rowCount(); ++i) {
    const RowSlot& s = page.slot(i);
    if (s.start < tableEnd || s.start > s.end) continue;  // a deleted row given no extent
    lowest = std::min<std::size_t>(lowest, s.start);
    if (s.start < s.end) {
      const std::uint32_t extent = (std::uint32_t{s.start} << 16) | s.end;
      descending = descending && (count == 0 || extent < extents[count - 1]);
      extents[count++] = extent;
    }
  }
  const auto end = extents.begin() + static_cast<std::ptrdiff_t>(count);
  if (descending) {
    std::reverse(extents.begin(), end);
  } else {
    std::sort(extents.begin(), end);
  }
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint16_t start = static_cast<std::uint16_t>(extents[i] >> 16);
    const std::uint16_t previousStart = static_cast<std::uint16_t>(extents[i - 1] >> 16);
    const std::uint16_t previousEnd = static_cast<std::uint16_t>(extents[i - 1]);
    if (start < previousEnd) {
      Add("data page", page.number(), "rows at offsets " + std::to_string(previousStart) + " and " +
                                          std::to_string(start) + " overlap");
    }
  }
  if (page.freeSpace() != lowest - tableEnd) {
    Add("data page", page.number(), "free space field says " + std::to_string(page.freeSpace()) +
                                        ", the row table leaves " + std::to_string(lowest - tableEnd));
  }
}

// The data of the overflow row whose slot holds `stub` (see overflow_row.h),
// read through `file` and held by `holder`; nothing where the way there is
// damaged, `problem` saying how. `claim` as FollowOverflowRow's.
std::optional<Bytes> MovedRowData(PageFile& file, const TableDef& def, Bytes stub, PageRef& holder,
                                  std::string& problem, const std::function<bool(RowPointer)>& claim) {
  OverflowData moved;
  problem = FollowOverflowRow(file, def.page, stub, moved, claim);
  if (!problem.empty()) return std::nullopt;
  holder = std::move(moved.holder);
  return moved.bytes;
}

// The walk over a table's rows follows an overflow row here: each row on the
// way is used by this row alone, and damage on the way is a finding.
std::optional<Bytes> Checker::FollowOverflow(const TableDef& def, const std::string& label, RowPointer at,
                                             Bytes stub, PageRef& holder) {
  std::string problem;
  std::optional<Bytes> data =
      MovedRowData(file_, def, stub, holder, problem, [this](RowPointer row) { return Reference(row); });
  if (!data) Add("data page", at.page, "overflow row " + RowText(at) + " of " + label + " " + problem);
  return data;
}

// Splits the row into fields_ after checking its frame (see row_frame.h);
// false, with a finding, where the frame is broken.
bool Checker::SplitRowFrame(const RowSite& site, Bytes row) {
  const std::string problem = SplitRowFields(site.table.shape, row, fields_);
  if (problem.empty()) return true;
  Add("row", site.at.page, site.Text() + " " + problem);
  return false;
}

// Each field against its type, without decoding it: fixed-width values
// hold their width, long values are followed to their rows. Then the
// columns that the table's indexes require.
void Checker::CheckRow(const RowSite& site, Bytes data) {
  const TableContext& table = site.table;
  const TableDef& def = table.def;
  if (!SplitRowFrame(site, data)) return;
  for (std::size_t c = 0; c < def.columns.size(); ++c) {
    const RawField& field = fields_[c];
    if (!field.present || table.rules[c] == FieldRule::None) continue;
    if (table.rules[c] == FieldRule::LongValue) {
      CheckLongValue(site.WithColumn(c), field.data);
      continue;
    }
    const std::size_t width = table.widths[c];
    if (field.data.size() < width) {
      Add("row", site.at.page, site.WithColumn(c).Text() + " holds " + std::to_string(field.data.size()) +
                                   " bytes, needs " + std::to_string(width));
    }
  }
  for (const RequiredColumn& required : table.required) {
    if (!fields_[required.position].present) {
      Add("row", site.at.page, site.Text() + " leaves column " + Quote(def.columns[required.position].name) +
                                   " null, which " + IndexText(def, required.realIndex) + " does not allow");
    }
  }
}

// A memo or OLE value stored out of line: every row of it on a long-value
// page, used by no other value, the chain's bytes adding up to its length.
void Checker::CheckLongValue(const RowSite& site, Bytes field) {
  // An inline value is checked here, the common case, so that only values
  // stored in rows of their own cost a location text.
  if (field.size() >= kLongValueHeaderSize && (field[3] & (kLongValueInlineFlag >> 24)) != 0) {
    const std::uint32_t length = (field[0] | (field[1] << 8) | (field[2] << 16) | (field[3] << 24)) & kLongValueLengthMask;
    if (length != field.size() - kLongValueHeaderSize) {
      Add("row", site.at.page, site.Text() + ": inline long value declares " + std::to_string(length) +
                                   " bytes but holds " + std::to_string(field.size() - kLongValueHeaderSize));
    }
    return;
  }
  const std::string where = site.Text();
  try {
    CheckStoredLongValue(site.table.longValueOwners[site.column], field, where,
                         site.table.longValuePages[site.column]);
  } catch (const JetError& e) {
    Add("row", site.at.page, e.what());
  }
}

// A value in rows of its own: every row on a long-value page, used by no
// other value, the chain's bytes adding up to its length.
void Checker::CheckStoredLongValue(std::uint32_t owner, Bytes field, const std::string& where,
                                   std::vector<std::uint32_t>& pages) {
  const LongValueRef ref = ParseLongValueRef(field, where);
  if (ref.kind == LongValueKind::Inline) return;
  std::uint64_t total = 0;
  bool ok = true;
  RowPointer last;
  ForEachLongValueRow(file_, ref, where, [&](RowPointer row, Bytes bytes) {
    last = row;
    total += bytes.size();
    Claim(row.page, owner, "long value");
    if (pages.empty() || pages.back() != row.page) pages.push_back(row.page);
    if (!DataPage(file_.Read(row.page)).isLongValuePage()) {
      Add("long value", row.page, where + " uses row " + RowText(row) + ", which is not on a long-value page");
    }
    if (!Reference(row)) {
      Add("long value", row.page, where + " uses row " + RowText(row) + ", which another value uses");
      ok = false;
    }
  });
  if (ok && total != ref.length) {
    Add("long value", ref.first.page, where + " declares " + std::to_string(ref.length) +
                                          " bytes, its rows hold " + std::to_string(total));
  }
  // The declared length ends the walk, so a chain whose last row links on
  // (to itself, to an earlier row, anywhere) would go unseen by readers.
  if (ref.kind == LongValueKind::Chain && total > 0) {
    DataPage page(file_.Read(last.page));
    const std::uint32_t next = U32(page.row(last.row), 0, where);
    if (next != 0) {
      Add("long value", last.page, where + ": the chain's last row " + RowText(last) + " links on to row " +
                                       RowText(RowPointer::FromRaw(next)));
    }
  }
}

}  // namespace jet::check_work
