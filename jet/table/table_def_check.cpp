/*
 * Compares a parsed TableDef with what Access writes and returns a phrase for each difference, an
 * empty list where there is none. The three checks are independent and leave the definition as it
 * is: one holds the column and index numbers to the header's counts, one compares the stored
 * length and leftover bytes with a fresh serialization, one looks at column types and lengths.
 * AccessColumnLength supplies the expected length for the last.
 */
#include "jet/table/table_def_check.h"

#include "jet/base/message_text.h"

namespace jet {
namespace {

// The word at offset 12 of every table definition Access writes.
constexpr std::uint32_t kAccessDefinitionMark = 0x0659;

}  // namespace

// Column types seen in Jet 4 files Access wrote: the types of the format,
// and 0x11, a fixed 3992-byte column of MSysAccessObjects.
bool AccessWritesType(std::uint8_t code) {
  // 0x12 has an enumerator, ColumnType::Complex, but is refused here.
  return (code >= 0x01 && code <= 0x0C) || code == 0x0F || code == 0x10 || code == 0x11;
}

std::vector<std::string> TableDefCountProblems(const TableDef& def) {
  std::vector<std::string> problems;
  if (def.columns.size() > def.maxColumns) {
    problems.push_back("has " + std::to_string(def.columns.size()) + " columns, but room for " +
                       std::to_string(def.maxColumns));
  }
  if (def.varColumnCount > def.maxColumns) {
    problems.push_back("counts " + std::to_string(def.varColumnCount) + " variable-length columns of at most " +
                       std::to_string(def.maxColumns));
  }
  // One mark per possible number and slot. The range test comes before each lookup below, so a
  // number from the definition never subscripts past the end: with maxColumns 5, number 5 is
  // reported and 4 is looked up.
  std::vector<bool> numbers(def.maxColumns, false);
  std::vector<bool> slots(def.varColumnCount, false);
  for (const Column& column : def.columns) {
    if (column.number >= def.maxColumns) {
      problems.push_back("gives column " + Quote(column.name) + " number " + std::to_string(column.number) +
                         ", past its " + std::to_string(def.maxColumns) + " columns");
    } else if (numbers[column.number]) {
      problems.push_back("gives number " + std::to_string(column.number) + " to two columns");
    } else {
      numbers[column.number] = true;
    }
    // A fixed column's varIndex is not checked, so it cannot clash with the slot of a
    // variable-length column.
    if (column.fixed()) continue;
    if (column.varIndex >= def.varColumnCount) {
      problems.push_back("gives column " + Quote(column.name) + " variable-length slot " +
                         std::to_string(column.varIndex) + ", past its " + std::to_string(def.varColumnCount) +
                         " slots");
    } else if (slots[column.varIndex]) {
      problems.push_back("gives variable-length slot " + std::to_string(column.varIndex) + " to two columns");
    } else {
      slots[column.varIndex] = true;
    }
  }
  for (std::size_t i = 0; i < def.realIndexes.size(); ++i) {
    for (const IndexColumn& ic : def.realIndexes[i].columns) {
      // Needs `numbers` complete, hence after the column loop. A deleted column's number is below
      // maxColumns but unmarked, so an index still naming it is reported.
      if (ic.column >= def.maxColumns || !numbers[ic.column]) {
        problems.push_back("indexes column number " + std::to_string(ic.column) + " in index " + std::to_string(i) +
                           ", which it does not have");
      }
    }
  }
  return problems;
}

std::vector<std::string> TableDefByteProblems(const TableDef& def) {
  std::vector<std::string> problems;
  // Serializing gives the true size, since the writer recomputes the length from the contents and
  // does not copy def.length.
  const std::size_t size = SerializeTableDef(def).size();
  if (def.length != size) {
    problems.push_back("gives its length as " + std::to_string(def.length) + " bytes, its contents take " +
                       std::to_string(size));
  }
  if (!def.trailing.empty()) {
    problems.push_back("ends in " + std::to_string(def.trailing.size()) + " bytes after its column usage maps");
  }
  if (def.unknown12 != kAccessDefinitionMark) {
    problems.push_back("holds " + std::to_string(def.unknown12) + " at offset 12, where Access writes " +
                       std::to_string(kAccessDefinitionMark));
  }
  return problems;
}

std::vector<std::string> TableDefColumnProblems(const TableDef& def) {
  std::vector<std::string> problems;
  for (const Column& column : def.columns) {
    const auto code = static_cast<std::uint8_t>(column.type);
    if (!AccessWritesType(code)) {
      problems.push_back("gives column " + Quote(column.name) + " type " + std::to_string(code) +
                         ", which Access does not write");
      // A column with a refused type gets this one phrase and no second one about its length.
      continue;
    }
    // Only a fixed column of a type with a width can differ; for others AccessColumnLength returns
    // the stored length itself. A fixed Long of length 8 is reported, as its width is 4.
    if (column.length != AccessColumnLength(column)) {
      problems.push_back("gives fixed column " + Quote(column.name) + " (" + ColumnTypeName(column.type) +
                         ") length " + std::to_string(column.length) + ", its type's width is " +
                         std::to_string(AccessColumnLength(column)));
    }
  }
  return problems;
}

std::uint16_t AccessColumnLength(const Column& column) {
  const std::size_t width = ValueWidth(column.type);
  // A width of 0 means the type has none to impose, so a fixed column of type 0x11 keeps its
  // stored length.
  return column.fixed() && width != 0 ? static_cast<std::uint16_t>(width) : column.length;
}

}  // namespace jet
