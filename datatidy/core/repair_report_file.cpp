#include "datatidy/core/repair_report_file.h"

#include <cerrno>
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

std::string LocalTime(std::time_t when) {
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &when);
#else
  localtime_r(&when, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

std::string RepairReportPath(const std::string& databasePath) { return databasePath + ".repair.txt"; }

std::string FormatRepairReport(const jet::RepairReport& report, const std::string& databasePath,
                               std::time_t when) {
  std::string text;
  text += "数据优化修复报告\n";
  text += "时间: " + LocalTime(when) + "\n";
  text += "数据库: " + databasePath + "\n";
  text += "丢失的行: " + std::to_string(report.lostRows()) + "\n";
  text += "原数据库已备份为: " + databasePath + ".bak\n";

  text += "\n发现的损坏 (" + std::to_string(report.findings.size()) + "):\n";
  for (std::size_t i = 0; i < report.findings.size() && i < kFindingsShown; ++i) {
    text += "  " + report.findings[i] + "\n";
  }
  if (report.findings.size() > kFindingsShown) {
    text += "  ... (另有 " + std::to_string(report.findings.size() - kFindingsShown) + " 项)\n";
  }

  text += "\n各表的行数 (原有 / 保留 / 丢失):\n";
  for (const auto& [table, counts] : report.tables) {
    text += "  " + table + ": " + std::to_string(counts.rowsFound) + " / " + std::to_string(counts.rowsKept) +
            " / " + std::to_string(counts.rowsFound - counts.rowsKept) + "\n";
  }

  text += "\n修复的内容 (" + std::to_string(report.changes.size()) + "):\n";
  for (const jet::RepairChange& change : report.changes) text += "  " + change.Text() + "\n";
  return text;
}

void WriteRepairReport(const std::string& path, const std::string& text, const std::string& databasePath) {
  const fs::path target = PathFromUtf8(path);
  fs::path passing = target;
  passing += ".partial";
  // Narrowed while still empty: the text quotes the database's rows.
  { std::ofstream(passing, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  const fs::perms databaseMode = fs::status(PathFromUtf8(databasePath), ec).permissions();
  if (!ec) {
    const fs::perms readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    fs::permissions(passing, databaseMode & readWrite, ec);
  }
  {
    std::ofstream out(passing, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      RemoveFileQuietly(passing.string());
      throw std::system_error(EIO, std::generic_category(), "cannot write " + passing.string());
    }
  }
  try {
    FlushFile(passing.string());
  } catch (...) {
    RemoveFileQuietly(passing.string());
    throw;
  }
  fs::rename(passing, target, ec);
  if (ec) {
    RemoveFileQuietly(passing.string());
    throw std::system_error(ec, "cannot rename the repair report");
  }
}

}  // namespace datatidy
