// The rows of a salvaged table: which live rows decode and are kept (their
// overflow data and long values claimed), and which are dropped and why.
#include <algorithm>

#include "jet/page/long_value.h"
#include "jet/page/overflow_row.h"
#include "jet/repair/salvager.h"
#include "jet/table/value_text.h"

namespace jet::salvage {

namespace {


// How ReadRow's problem starts when a row's overflow pointer leads nowhere.
const std::string kUnfollowed = "its overflow pointer ";

}  // namespace

void Salvager::SalvageRows(TableWork& table) {
  const std::vector<RequiredColumn> required = RequiredColumns(table.def);
  std::vector<RawField> fields;
  bool trusted = false, pastEnd = false;
  const std::vector<std::uint32_t> pages = TablePages(table, trusted, pastEnd);
  table.pagesLost = !trusted || pastEnd;
  std::vector<std::pair<RowPointer, std::string>> unfollowed;
  for (std::uint32_t number : pages) {
    if (!MendRowTable(table, number)) {
      table.pagesLost = true;
      continue;
    }
    table.dataPages.push_back(number);
    DataPage page(work_.Read(number));
    for (std::size_t r = 0; r < page.rowCount(); ++r) {
      if (page.slot(r).deleted()) continue;
      ++table.rowsFound;
      const RowPointer at{number, static_cast<std::uint8_t>(r)};
      KeptRow kept{at, at, {}};
      bool split = false;
      const std::string problem = ReadRow(table, required, page, at, kept, fields, split);
      if (problem.rfind(kUnfollowed, 0) == 0) {
        unfollowed.emplace_back(at, problem);
      } else if (!problem.empty()) {
        Drop(table, at, problem, split ? &fields : nullptr);
      } else {
        Keep(table, std::move(kept), fields);
      }
    }
    MendFreeSpace(number);
  }
  ReviveFlaggedRows(table, unfollowed);
  if (trusted && table.rowsFound < table.def.rowCount) WeighUnlistedPages(table, pages);
}

// Whether a live row decodes against its table: "" with `kept.data` and
// `fields` filled, else what is wrong (`split` when its fields read).
// `required` are the table's RequiredColumns.
std::string Salvager::ReadRow(TableWork& table, const std::vector<RequiredColumn>& required, const DataPage& page,
                              RowPointer at, KeptRow& kept, std::vector<RawField>& fields, bool& split) {
  const TableDef& def = table.def;
  Bytes data;
  std::string problem;
  PageRef holder;
  if (page.slot(at.row).overflow()) {
    problem = FollowOverflow(table, page.row(at.row), kept.data, data, holder);
  } else {
    data = page.row(at.row);
  }
  split = false;
  if (problem.empty()) {
    problem = SplitRowFields(def, data, fields);
    split = problem.empty();
  }
  for (std::size_t c = 0; problem.empty() && c < def.columns.size(); ++c) {
    const std::size_t width = ValueWidth(def.columns[c].type);
    if (fields[c].present && def.columns[c].type != ColumnType::Boolean && !def.columns[c].isLongValue() &&
        fields[c].data.size() < width) {
      problem = "column \"" + def.columns[c].name + "\" holds " + std::to_string(fields[c].data.size()) +
                " bytes, needs " + std::to_string(width);
    }
  }
  for (const RequiredColumn& r : required) {
    if (problem.empty() && !fields[r.position].present) {
      problem = "column \"" + def.columns[r.position].name + "\" is null, which index \"" +
                IndexLabel(def, r.realIndex) + "\" does not allow";
    }
  }
  if (problem.empty()) problem = LostTableRow(table, fields);
  if (!problem.empty()) kept.data = at;
  return problem;
}

// The data of an overflow row (see overflow_row.h), each row on the way
// used by this row alone. Returns what is wrong, or "".
std::string Salvager::FollowOverflow(TableWork& table, Bytes stub, RowPointer& dataAt, Bytes& data, PageRef& holder) {
  OverflowData moved;
  const std::string problem = FollowOverflowRow(
      work_.pageCount(), [this](std::uint32_t page) { return work_.Read(page); }, table.def.page, stub, moved,
      [this](RowPointer row) { return referenced_.insert(row.raw()).second; });
  if (!problem.empty()) return kUnfollowed + problem;
  dataAt = moved.at;
  data = moved.bytes;
  holder = std::move(moved.holder);
  return {};
}

// A row that decodes joins the kept ones, its long values claimed (or
// nulled where their chains are broken).
void Salvager::Keep(TableWork& table, KeptRow kept, const std::vector<RawField>& fields) {
  for (std::size_t c = 0; c < table.def.columns.size(); ++c) {
    if (!table.def.columns[c].isLongValue() || !fields[c].present) continue;
    const std::string lost = ClaimLongValue(table, c, fields[c].data, kept);
    if (!lost.empty()) NullValue(table, kept, c, lost);
  }
  table.rows.push_back(std::move(kept));
}

// A memo or OLE value stored in rows of its own: each on a long-value
// page that holds only this column's values, used once, the chain adding
// up to the declared length and ending there. Returns what is wrong, or ""
// with the value's rows claimed.
std::string Salvager::ClaimLongValue(TableWork& table, std::size_t column, Bytes field, KeptRow& kept) {
  const std::string where = "long value";
  try {
    const LongValueRef ref = ParseLongValueRef(field, where);
    if (ref.kind == LongValueKind::Inline) return {};
    std::vector<RowPointer> rows;
    std::uint64_t total = 0;
    ForEachLongValueRow(work_.source(), ref, where, [&](RowPointer row, Bytes bytes) {
      rows.push_back(row);
      total += bytes.size();
    });
    if (total != ref.length) {
      return "its value declares " + std::to_string(ref.length) + " bytes, its rows hold " + std::to_string(total);
    }
    const std::pair<std::uint32_t, std::size_t> owner{table.def.page, column};
    for (RowPointer row : rows) {
      if (!DataPage(work_.Read(row.page)).isLongValuePage()) {
        return "its value uses row " + RowText(row) + ", which is not on a long-value page";
      }
      if (referenced_.count(row.raw()) != 0) return "its value uses row " + RowText(row) + ", which another value uses";
      auto it = longValueOwner_.find(row.page);
      if (it != longValueOwner_.end() && it->second != owner) {
        return "its value uses page " + std::to_string(row.page) + ", which holds another column's values";
      }
    }
    if (ref.kind == LongValueKind::Chain && !rows.empty()) {
      DataPage last(work_.Read(rows.back().page));
      if (U32(last.row(rows.back().row), 0, where) != 0) {
        return "its value's chain runs on past its last row " + RowText(rows.back());
      }
    }
    for (RowPointer row : rows) {
      referenced_.insert(row.raw());
      longValueOwner_.emplace(row.page, owner);
      kept.longValuePages.emplace_back(column, row.page);
    }
    return {};
  } catch (const JetError& e) {
    return std::string("its value cannot be read: ") + e.what();
  }
}

// The row stays with the column null: its null-mask bit is cleared.
void Salvager::NullValue(TableWork& table, const KeptRow& kept, std::size_t column, const std::string& reason) {
  const Column& col = table.def.columns[column];
  const RowSlot slot = DataPage(work_.Read(kept.data.page)).slot(kept.data.row);
  Page& page = work_.Edit(kept.data.page);
  const std::size_t columns = page.bytes[slot.start] | (page.bytes[slot.start + 1] << 8);
  const std::size_t maskStart = slot.end - (columns + 7) / 8;
  page.bytes[maskStart + col.number / 8] &= static_cast<std::uint8_t>(~(1u << (col.number % 8)));
  RepairChange change;
  change.kind = RepairChange::Kind::NulledValue;
  change.table = table.entry.name;
  change.object = col.name;
  change.page = kept.at.page;
  change.row = kept.at.row;
  change.reason = reason;
  work_.report.changes.push_back(std::move(change));
}

// Flags the row deleted and lists it with the values that still read.
void Salvager::Drop(TableWork& table, RowPointer at, const std::string& reason, const std::vector<RawField>* fields) {
  RepairChange change;
  change.kind = RepairChange::Kind::DroppedRow;
  change.table = table.entry.name;
  change.page = at.page;
  change.row = at.row;
  change.reason = reason;
  if (fields != nullptr) change.values = ReadableValues(table.def, *fields);
  if (table.def.page == kCatalogPage) RememberDroppedObject(table.def, at);
  FlagDeleted(at);
  table.lostRows = true;
  table.listed.insert(at.raw());
  work_.report.changes.push_back(std::move(change));
}

std::vector<std::pair<std::string, std::string>> Salvager::ReadableValues(const TableDef& def,
                                                                         const std::vector<RawField>& fields) {
  std::vector<std::pair<std::string, std::string>> values;
  for (std::size_t c = 0; c < def.columns.size() && c < fields.size(); ++c) {
    try {
      values.emplace_back(def.columns[c].name,
                          FormatValue(def.columns[c], DecodeField(work_.source(), def.columns[c], fields[c], "row")));
    } catch (const JetError&) {
    }
  }
  return values;
}

}  // namespace jet::salvage
