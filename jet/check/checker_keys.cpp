// What an index's keys are made from: its key columns, the fields of the
// row an entry names, their nulls, and the weights of learned sort orders.
#include "jet/check/checker_work.h"

#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "jet/base/jet_error.h"
#include "jet/base/text.h"

namespace jet::check_work {

// The columns of an index as its keys are encoded from them; nothing
// where a column's keys cannot be encoded here (text in a sort order that
// is neither General nor General with learned weights), so that index's
// keys go unchecked rather than misjudged.
std::optional<std::vector<KeyColumn>> Checker::KeyColumnsOf(const TableDef& def, const RealIndex& index) {
  std::vector<KeyColumn> columns;
  for (const IndexColumn& ic : index.columns) {
    const std::size_t c = def.PositionOf(ic.column);
    if (c == def.columns.size()) return std::nullopt;  // the definition's check reports it
    const Column& column = def.columns[c];
    const bool text = column.type == ColumnType::Text || column.type == ColumnType::Memo;
    const TextSortOrder order = text ? TextSortOrderOf(def, column) : TextSortOrder{kGeneralSortOrderId, 0};
    const bool learned = column.type == ColumnType::Text && HasLearnedWeights(order);
    if (column.type == ColumnType::Ole || (text && !IsGeneralSortOrder(order) && !learned)) return std::nullopt;
    columns.push_back({c, ic.ascending, order});
  }
  return columns;
}

// Splits the live row at `at` (following an overflow row), read through
// `file`, into `fields` and calls use(fields) while the pages they point
// into are held; false where the row cannot be read (its own damage is
// reported where it is checked). Touches nothing else of the checker, so
// that helper threads can read rows with page sources of their own.
// With `wanted`, only those fields are filled in (see SplitRowFields).
template <typename Use>
bool Checker::WithRowFields(PageFile& file, const TableDef& def, RowPointer at, std::vector<RawField>& fields,
                            Use&& use, const std::vector<std::size_t>* wanted) const {
  try {
    DataPage page(file.Read(at.page));
    PageRef holder;
    Bytes data = page.row(at.row);
    if (page.slot(at.row).overflow()) {
      std::string damage;  // reported where the table's rows are walked
      std::optional<Bytes> moved = MovedRowData(file, def, data, holder, damage);
      if (!moved) return false;
      data = *moved;
    }
    const bool shaped = keyShape_ != nullptr && &keyShape_->def() == &def;
    const std::string problem = shaped && wanted != nullptr ? SplitRowFields(*keyShape_, data, fields, *wanted)
                                : shaped                    ? SplitRowFields(*keyShape_, data, fields)
                                                            : SplitRowFields(def, data, fields);
    if (!problem.empty()) return false;
    use(static_cast<const std::vector<RawField>&>(fields));
    return true;
  } catch (const JetError&) {
    return false;
  }
}

// The key pattern that a row's values give for an index, into pattern;
// false where the row cannot be read. `attested` tells whether Access is
// known to write those bytes (see AppendIndexKeyField); a Text column in
// an order with learned weights leaves holes for them (see index_key_learned.h).
bool Checker::KeyOfRow(PageFile& file, const TableDef& def, const std::vector<KeyColumn>& columns,
                       const std::vector<std::size_t>& positions, RowPointer at, std::vector<RawField>& fields,
                       KeyPattern& pattern, std::u16string& text, bool& attested) const {
  static const std::string kWhere = "row";
  return WithRowFields(
      file, def, at, fields,
      [&](const std::vector<RawField>& split) {
        pattern.Clear();
        attested = true;
        for (const KeyColumn& kc : columns) {
          const Column& column = def.columns[kc.position];
          const RawField& field = split[kc.position];
          if (column.type == ColumnType::Text && HasLearnedWeights(kc.order)) {
            if (field.present) DecodeTextUtf16(field.data, text);
            AppendKeyPatternText(pattern, kc.ascending, field.present ? &text : nullptr);
            continue;
          }
          attested &= AppendIndexKeyField(pattern.bytes, file, column, kc.ascending, field, kc.order, text, kWhere);
        }
      },
      &positions);
}

// How many of the index's columns are null in a row (0 where the row
// cannot be read).
std::size_t Checker::IndexedNulls(const TableDef& def, const RealIndex& index, RowPointer at) {
  std::size_t nulls = 0;
  WithRowFields(file_, def, at, keyFields_,
                [&](const std::vector<RawField>& fields) { nulls = IndexedNullCount(def, index, fields); });
  return nulls;
}

// A character has one weight across the file: a second one is damage to
// one of the two entries (or to a row's text), whichever it is.
void Checker::HoldWeight(const std::string& ilabel, std::uint32_t leaf, RowPointer row, CharWeight w) {
  ++learnedWeightsChecked_;
  const auto [first, fresh] = weightSeen_.emplace(w.c, WeightSeen{w.weight, ilabel, row});
  if (fresh || first->second.weight == w.weight) return;
  if (!weightConflicts_.insert(w.c).second) return;
  Add("index", leaf, ilabel + ": the entry for row " + RowText(row) + " weighs " + CharText(w.c) + " " +
                         WeightText(w.weight) + ", the entry for row " + RowText(first->second.row) + " of " +
                         first->second.ilabel + " weighs it " + WeightText(first->second.weight));
}

std::string Checker::CharText(char16_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return common::Utf16ToUtf8(std::u16string(1, c)) + " (" + code + ")";
}

std::string Checker::WeightText(std::uint16_t weight) {
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(weight >> 8), static_cast<std::uint8_t>(weight)};
  return HexText(bytes);
}

// What the keys of an index whose text sort order we cannot encode at all
// leave unverified: their bytes (order and one entry a row are checked).
void Checker::NoteUnverifiedOrder(const TableDef& def, const RealIndex& index, const std::string& ilabel) {
  for (const IndexColumn& ic : index.columns) {
    const std::size_t c = def.PositionOf(ic.column);
    if (c == def.columns.size()) continue;
    const Column& column = def.columns[c];
    if (column.type != ColumnType::Text && column.type != ColumnType::Memo) continue;
    const TextSortOrder order = TextSortOrderOf(def, column);
    if (IsGeneralSortOrder(order) || (column.type == ColumnType::Text && HasLearnedWeights(order))) continue;
    Note("index", index.firstPage, ilabel + ": keys of " + ColumnTypeName(column.type) + " in sort order " +
                                 std::to_string(order.id) + " (version " + std::to_string(order.version) +
                                 ") not held to their rows' values");
    return;
  }
}

// The weights that keys of learned sort orders hold: consistent in the
// file (else a finding), but not known from the text, so not verified.
void Checker::NoteLearnedWeights() {
  if (learnedWeightsChecked_ == 0) return;
  std::size_t unpublished = 0;
  std::vector<std::string> differing;
  for (const auto& [c, seen] : weightSeen_) {
    const std::optional<std::uint16_t> published = PublishedWeight(c);
    if (!published) {
      ++unpublished;
    } else if (*published != seen.weight && weightConflicts_.count(c) == 0) {
      differing.push_back(CharText(c) + " weighs " + WeightText(seen.weight) + " here, " +
                          WeightText(*published) + " in the engine's table");
    }
  }
  Note("database", 0,
      std::to_string(learnedWeightsChecked_) + " weights of " + std::to_string(weightSeen_.size()) +
      " Chinese characters in index keys (sort order 2052) held to one weight per character, not to their text (" +
      std::to_string(unpublished) + " of the characters not in the engine's table)");
  for (const std::string& what : differing) Note("database", 0, what);
}

}  // namespace jet::check_work
