// RepairReport: what a compaction changed while salvaging a damaged database.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace jet {

// One thing the repair could not carry over as it was.
struct RepairChange {
  enum class Kind {
    DroppedRow,    // a row that does not decode, or breaks a unique index, is left out
    NulledValue,   // a long value whose chain is broken becomes null; its row is kept
    RebuiltIndex,  // an index with any finding is built again from the kept rows
    LostTable,     // a table whose definition cannot be read is left out whole
    MissingRows,   // rows the table's definition counts that no page or index entry shows
    RestoredRow,   // a row kept on weaker evidence than its table's page map and the global map agreeing
    UnrestoredRow, // a row on a page the maps disagree about, left out as a deleted one
    CorrectedCount,  // the definition's row count, stale in the source, is written as the rows found
  };
  Kind kind = Kind::DroppedRow;
  std::string table;
  std::string object;        // the column (NulledValue) or index (RebuiltIndex), else empty
  std::uint32_t page = 0;    // where the row was in the source (DroppedRow, NulledValue)
  std::uint8_t row = 0;
  std::uint64_t rows = 0;    // MissingRows: how many
  std::string reason;        // what was wrong, in the checker's words
  std::uint64_t recorded = 0;  // CorrectedCount: the count the source's definition recorded
  std::uint64_t found = 0;     // CorrectedCount: the rows its pages hold
  // DroppedRow: the values that could still be read, as column name and
  // text (the way `jetutil dump` shows them), from the row or else from the
  // keys its index entries hold; unreadable columns are absent.
  std::vector<std::pair<std::string, std::string>> values;

  // How many of its table's rows it leaves out of the copy.
  std::uint64_t RowsLost() const {
    return kind == Kind::DroppedRow ? 1 : kind == Kind::MissingRows ? rows : 0;
  }

  // One line for people, e.g. `table "Orders": row 812:3 dropped (...): OrderID=10250, ...`.
  std::string Text() const;
};

struct TableRepairCounts {
  std::uint64_t rowsFound = 0;  // rows the source holds, readable or not
  std::uint64_t rowsKept = 0;   // rows the compacted copy holds
  bool system = false;          // a system table (MSys...): no business data
};

struct RepairReport {
  // What the checker found in the source; empty when it was clean and
  // nothing was repaired.
  std::vector<std::string> findings;
  std::vector<RepairChange> changes;
  // Every table of the source (system tables included), by name.
  std::map<std::string, TableRepairCounts> tables;

  bool repaired() const { return !findings.empty(); }
  // Rows left out of the copy, over all tables.
  std::uint64_t lostRows() const;
  // Rows or values lost (rebuilding an index or correcting a count loses nothing).
  bool lossy() const;
};

}  // namespace jet
