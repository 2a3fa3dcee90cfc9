/*
 * Puts a repair's outcome into words and decides whether it lost anything. Text describes one
 * change, while lostRows and lossy sum up the report from the per-table counts and the list of
 * changes.
 */
#include "jet/repair/repair_report.h"

namespace jet {

std::string RepairChange::Text() const {
  std::string text = "table \"" + table + "\": ";
  const std::string where = std::to_string(page) + ":" + std::to_string(row);
  switch (kind) {
    case Kind::DroppedRow: text += "row " + where + " dropped"; break;
    case Kind::NulledValue: text += "row " + where + ", column \"" + object + "\" set to null"; break;
    case Kind::RebuiltIndex: text += "index \"" + object + "\" rebuilt"; break;
    case Kind::LostTable: text += "table left out"; break;
    case Kind::RestoredRow: text += "row " + where + " restored"; break;
    case Kind::UnrestoredRow: text += "row " + where + " not restored"; break;
    // MissingRows has a count rather than a position, so the row location is not used.
    case Kind::MissingRows: text += std::to_string(rows) + (rows == 1 ? " row" : " rows") + " lost"; break;
    case Kind::CorrectedCount:
      text += "row count corrected (its definition recorded " + std::to_string(recorded) + " rows, its pages hold " +
              std::to_string(found) + ")";
      break;
  }
  if (!reason.empty()) text += " (" + reason + ")";
  if (!values.empty()) {
    text += ":";
    // The first value follows the colon after a space, later ones after a comma.
    const char* separator = " ";
    for (const auto& [column, value] : values) {
      text += separator + column + "=" + value;
      separator = ", ";
    }
  }
  return text;
}

std::uint64_t RepairReport::lostRows() const {
  std::uint64_t lost = 0;
  // The counts are unsigned, so rowsKept must not exceed rowsFound.
  for (const auto& [name, counts] : tables) lost += counts.rowsFound - counts.rowsKept;
  return lost;
}

bool RepairReport::lossy() const {
  for (const RepairChange& change : changes) {
    // A nulled value or a lost table reports zero from RowsLost, so both are tested by kind.
    if (change.RowsLost() > 0 || change.kind == RepairChange::Kind::NulledValue ||
        change.kind == RepairChange::Kind::LostTable) {
      return true;
    }
  }
  return lostRows() > 0;
}

}  // namespace jet
