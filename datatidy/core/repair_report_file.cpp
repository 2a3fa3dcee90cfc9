/*
 * Turns the engine's repair report into a Chinese text and puts it on disk in one piece.
 * FormatRepairReport touches no file: it groups the changes by table, then writes its sections
 * from those groups and from the row counts. WriteRepairReport takes the finished text through a
 * ".partial" file that is renamed at the end. The path has to be chosen before the text is made,
 * since the text names its own file. RepairReportPath and IsRepairReportLeftover share one name
 * format and must change together.
 */
#include "datatidy/core/repair_report_file.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/utf8_path.h"
#include "datatidy/core/database_files.h"

namespace datatidy {
namespace {

namespace fs = std::filesystem;

using common::PathFromUtf8;

// A report of a badly damaged database could run to millions of findings;
// the first ones say what happened, the changes below list every loss.
constexpr std::size_t kFindingsShown = 200;

// Both variants fill the caller's struct instead of a shared static one, but they take their
// arguments in opposite order.
std::tm LocalParts(std::time_t when) {
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &when);
#else
  localtime_r(&when, &parts);
#endif
  return parts;
}

std::string LocalTime(std::time_t when, const char* format) {
  const std::tm parts = LocalParts(when);
  // Room for the longest format used here, 19 characters and the terminator. strftime leaves the
  // buffer unspecified when the result does not fit, so a longer format needs a larger one.
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

// The engine's lines are a record for whoever looks deeper; past this many
// (a catalog of 100,000 bad rows) the rest are counted.
constexpr std::size_t kChangesShown = 1000;

// Two values ID 7 and Name Li come out as "ID=7，Name=Li".
std::string ValuesText(const jet::RepairChange& change) {
  if (change.values.empty()) return "（没有能读出的内容）";
  std::string text;
  for (const auto& [column, value] : change.values) {
    if (!text.empty()) text += "，";
    text += column + "=" + value;
  }
  return text;
}


// What one table lost, gained back and left out, from the engine's changes.
struct TableLosses {
  // These point into report.changes, so they hold only while the report lives and that vector is
  // not modified.
  std::vector<const jet::RepairChange*> lostRows;  // DroppedRow
  std::uint64_t missing = 0;                        // MissingRows
  std::vector<const jet::RepairChange*> nulled, restored, unrestored;
  bool lostWhole = false;
};

}  // namespace

// A table whose catalog row is gone has lost its name with it; the engine
// names it by the page of its definition.
std::string TableLabel(const std::string& name) {
  // Must match the engine's wording: "table on page 12" keeps only the "12" for the label, any
  // other name passes through as it is.
  constexpr std::string_view kUnnamed = "table on page ";
  if (!name.starts_with(kUnnamed)) return name;
  return "（名称无法读出，定义在第 " + name.substr(kUnnamed.size()) + " 页）";
}

// A table with 120 rows found and 117 kept adds 3 to its side. The totals are unsigned, so this
// relies on rowsKept never exceeding rowsFound.
LostRowCounts CountLostRows(const jet::RepairReport& report) {
  LostRowCounts lost;
  for (const auto& [name, counts] : report.tables) {
    (counts.system ? lost.system : lost.business) += counts.rowsFound - counts.rowsKept;
  }
  return lost;
}

// The time in the name has no colons, which Windows does not allow in file names.
std::string RepairReportPath(const std::string& databasePath, std::time_t when, int run) {
  return databasePath + ".repair-" + LocalTime(when, "%Y%m%d-%H%M%S") + (run > 1 ? "-" + std::to_string(run) : "") +
         ".txt";
}

// Peels off the database name, the ending and the infix, then checks that only a time and an
// optional run number remain. A finished report ends in ".txt" and so never matches.
bool IsRepairReportLeftover(std::string_view name, std::string_view databaseName) {
  constexpr std::string_view kInfix = ".repair-", kPassing = ".txt.partial";
  if (!name.starts_with(databaseName) || !name.ends_with(kPassing)) return false;
  name.remove_prefix(databaseName.size());
  name.remove_suffix(kPassing.size());
  if (!name.starts_with(kInfix)) return false;
  name.remove_prefix(kInfix.size());
  // YYYYMMDD-HHMMSS, then "-N" for a later run in the same second.
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // 15 is 8 digits, a dash and 6 digits; the length is tested first so that the indexing stays in
  // range. Only digits are checked, not whether they form a real date.
  if (name.size() < 15 || !digits(name.substr(0, 8)) || name[8] != '-' || !digits(name.substr(9, 6))) return false;
  name.remove_prefix(15);
  // Nothing or "-2" may follow the time; a bare "-" fails because digits() refuses an empty
  // string.
  return name.empty() || (name[0] == '-' && digits(name.substr(1)));
}

std::string FormatRepairReport(const jet::RepairReport& report, const std::string& databasePath,
                               const std::string& reportPath, std::time_t when) {
  std::map<std::string, TableLosses> losses;
  for (const jet::RepairChange& change : report.changes) {
    // Creates the group on first use. The sections below walk report.tables, so a change under a
    // name not listed there can show up only in the change list at the end.
    TableLosses& table = losses[change.table];
    switch (change.kind) {
      case jet::RepairChange::Kind::DroppedRow: table.lostRows.push_back(&change); break;
      case jet::RepairChange::Kind::MissingRows: table.missing += change.rows; break;
      case jet::RepairChange::Kind::NulledValue: table.nulled.push_back(&change); break;
      case jet::RepairChange::Kind::RestoredRow: table.restored.push_back(&change); break;
      case jet::RepairChange::Kind::UnrestoredRow: table.unrestored.push_back(&change); break;
      case jet::RepairChange::Kind::LostTable: table.lostWhole = true; break;
      // Neither costs any data, so they appear only among the technical details.
      case jet::RepairChange::Kind::RebuiltIndex:
      case jet::RepairChange::Kind::CorrectedCount: break;
    }
  }
  // Business tables first, each group by name.
  std::vector<std::pair<std::string, jet::TableRepairCounts>> tables(report.tables.begin(), report.tables.end());
  // The comparison sees only the system flag; stability is what keeps the names in order within
  // each group.
  std::stable_sort(tables.begin(), tables.end(),
                   [](const auto& a, const auto& b) { return !a.second.system && b.second.system; });
  const LostRowCounts lostRows = CountLostRows(report);
  bool businessTableLost = false;
  for (const auto& [name, counts] : tables) {
    // The lookup adds an empty entry for a table without changes, which the sections below read as
    // nothing lost.
    businessTableLost = businessTableLost || (!counts.system && losses[name].lostWhole);
  }

  std::string text;
  text += "数据优化修复报告\n";
  text += "时间: " + LocalTime(when, "%Y-%m-%d %H:%M:%S") + "\n";
  text += "数据库: " + databasePath + "\n";
  text += "本报告: " + reportPath + "（每次修复各写一份报告）\n";
  text += "修复前的数据库: 已保存为 " + databasePath + ".bak。下一次优化会用新的备份替换它，如需保留，请先复制到别处。\n";

  text += "\n一、结果\n";
  text += "数据库有损坏，已经修复。\n";
  // A table lost with its definition leaves no count of its rows.
  if (lostRows.business != 0) {
    text += "业务数据丢失了 " + std::to_string(lostRows.business) + " 行。\n";
  } else {
    text += businessTableLost ? "业务数据有整张表丢失。\n" : "业务数据没有丢失行。\n";
  }
  for (const auto& [name, counts] : tables) {
    if (counts.system) continue;
    const TableLosses& table = losses[name];
    const std::uint64_t lost = counts.rowsFound - counts.rowsKept;
    if (table.lostWhole) {
      // Zero rows found is taken to mean that the count is unknown, not that the table was empty.
      text += "  表 " + TableLabel(name) + ": 整张表丢失（" +
              (counts.rowsFound == 0 ? std::string("原有行数无法得知") : "原有 " + std::to_string(counts.rowsFound) + " 行") +
              "）\n";
      continue;
    }
    text += "  表 " + TableLabel(name) + ": 原有 " + std::to_string(counts.rowsFound) + " 行，保留 " +
            std::to_string(counts.rowsKept) + " 行，丢失 " + std::to_string(lost) + " 行";
    if (!table.nulled.empty()) text += "，" + std::to_string(table.nulled.size()) + " 个备注/图片内容无法读出，已清空";
    if (!table.restored.empty()) text += "，找回 " + std::to_string(table.restored.size()) + " 行";
    if (!table.unrestored.empty()) text += "，" + std::to_string(table.unrestored.size()) + " 行旧数据未恢复";
    text += "\n";
  }
  text += "系统表（保存窗体、查询、权限等设置，不是业务数据）丢失了 " + std::to_string(lostRows.system) + " 行。\n";

  text += "\n二、丢失的行（能读出的内容）\n";
  bool anyLost = false;
  for (const auto& [name, counts] : tables) {
    if (counts.system) continue;
    const TableLosses& table = losses[name];
    // Restored and unrestored rows do not bring a table in here; they have the section after this
    // one.
    if (table.lostRows.empty() && table.missing == 0 && table.nulled.empty() && !table.lostWhole) continue;
    anyLost = true;
    text += "表 " + TableLabel(name) + (table.lostWhole ? "（整张表丢失）" : "") + ":\n";
    if (table.lostWhole && table.lostRows.empty() && table.missing == 0) text += "  内容无法读出\n";
    for (const jet::RepairChange* change : table.lostRows) text += "  " + ValuesText(*change) + "\n";
    if (table.missing != 0) text += "  另有 " + std::to_string(table.missing) + " 行，内容无法读出\n";
    for (const jet::RepairChange* change : table.nulled) {
      text += "  一行的 " + change->object + " 已清空（内容无法读出）\n";
    }
  }
  if (!anyLost) text += "（没有）\n";

  bool anyDoubt = false;
  for (const auto& [name, counts] : tables) {
    const TableLosses& table = losses[name];
    if (counts.system || (table.restored.empty() && table.unrestored.empty())) continue;
    // The heading comes with the first table that needs it, so the whole section is absent when
    // there is none.
    if (!anyDoubt) text += "\n三、旧数据（以前删除的行可能留在文件中）\n";
    anyDoubt = true;
    text += "表 " + TableLabel(name) + ":\n";
    for (const jet::RepairChange* change : table.restored) text += "  已找回: " + ValuesText(*change) + "\n";
    for (const jet::RepairChange* change : table.unrestored) text += "  未恢复: " + ValuesText(*change) + "\n";
  }

  text += "\n技术细节（供技术人员参考）\n";
  text += "发现的损坏 (" + std::to_string(report.findings.size()) + "):\n";
  // The heading gives the full count and only the list is capped: 250 findings print 200 lines and
  // a note of 50 more.
  for (std::size_t i = 0; i < report.findings.size() && i < kFindingsShown; ++i) {
    text += "  " + report.findings[i] + "\n";
  }
  if (report.findings.size() > kFindingsShown) {
    text += "  ... (另有 " + std::to_string(report.findings.size() - kFindingsShown) + " 项)\n";
  }
  text += "各表的行数 (原有 / 保留 / 丢失):\n";
  // System tables are included here, and names stay as the engine gives them, without TableLabel.
  for (const auto& [table, counts] : tables) {
    text += "  " + table + ": " + std::to_string(counts.rowsFound) + " / " + std::to_string(counts.rowsKept) +
            " / " + std::to_string(counts.rowsFound - counts.rowsKept) + "\n";
  }
  text += "修复的内容 (" + std::to_string(report.changes.size()) + "):\n";
  // In the engine's own order, not grouped by table as above.
  for (std::size_t i = 0; i < report.changes.size() && i < kChangesShown; ++i) {
    text += "  " + report.changes[i].Text() + "\n";
  }
  if (report.changes.size() > kChangesShown) {
    text += "  ... (另有 " + std::to_string(report.changes.size() - kChangesShown) + " 项)\n";
  }
  return text;
}

void WriteRepairReport(const std::string& path, const std::string& text, const std::string& databasePath,
                       const std::function<void(const std::string& passing)>& beforeRename) {
  const fs::path target = PathFromUtf8(path);
  fs::path passing = target;
  // Beside the target, so the rename stays within one file system; with a ".txt" path this gives
  // the ending that IsRepairReportLeftover looks for.
  passing += ".partial";
  // Narrowed while still empty: the text quotes the database's rows.
  { std::ofstream(passing, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  const fs::perms databaseMode = fs::status(PathFromUtf8(databasePath), ec).permissions();
  if (!ec) {
    const fs::perms readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    // The mask drops execute and special bits: a database with mode 0755 gives 0644, one with 0640
    // gives 0640.
    fs::permissions(passing, databaseMode & readWrite, ec);
  }
  {
    // Truncating an existing file keeps its mode, so the permissions set above already apply when
    // the first row is written.
    std::ofstream out(passing, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the check, because buffered text may reach the file only now and a full disk
    // would show only here.
    out.close();
    if (!out) {
      RemoveFileQuietly(passing.string());
      throw std::system_error(EIO, std::generic_category(), "cannot write " + passing.string());
    }
  }
  try {
    // Flushed before the rename, or a power failure could leave the final name on a file whose
    // contents never reached the disk.
    FlushFile(passing.string());
  } catch (...) {
    RemoveFileQuietly(passing.string());
    throw;
  }
  if (beforeRename) {
    try {
      // Runs on the complete file while it still has its passing name, so the final name never
      // appears before the owner is settled. If it throws, no report is left.
      beforeRename(passing.string());
    } catch (...) {
      RemoveFileQuietly(passing.string());
      throw;
    }
  }
  // Replaces a file already at the target. The error code form lets the passing file be removed
  // before the throw.
  fs::rename(passing, target, ec);
  if (ec) {
    RemoveFileQuietly(passing.string());
    throw std::system_error(ec, "cannot rename the repair report");
  }
}

}  // namespace datatidy
