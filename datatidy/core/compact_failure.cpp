/*
 * Turns a caught exception into a message for the operator and appends such a message to the run's
 * report. The exception is rethrown to sort it by type; engine errors are then sorted by kind and
 * system errors by code. Reporting rereads the existing file, adds one stamped line and hands the
 * whole text to WriteRepairReport.
 */
#include "datatidy/core/compact_failure.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "common/utf8_path.h"
#include "datatidy/core/database_files.h"
#include "datatidy/core/repair_report_file.h"
#include "jet/base/jet_error.h"

namespace datatidy {

namespace {

// The detail goes on a second line in parentheses; with no detail the reason stands alone.
std::string WithDetail(const std::string& reason, const std::string& detail) {
  return detail.empty() ? reason : reason + "\n(" + detail + ")";
}

std::string DescribeJetError(const jet::JetError& error) {
  switch (error.kind()) {
    case jet::ErrorKind::NotFound: return WithDetail("找不到数据库文件。", error.what());
    case jet::ErrorKind::WrongPassword: return WithDetail("数据库密码不正确，无法打开数据库。", error.what());
    case jet::ErrorKind::InUse: return WithDetail("数据库正被其他程序使用。", error.what());
    case jet::ErrorKind::NoSpace: return WithDetail("磁盘空间不足，无法写入优化后的数据库。", error.what());
    case jet::ErrorKind::Corrupt: return WithDetail("数据库已损坏，无法修复。", error.what());
    case jet::ErrorKind::NotJet4: return WithDetail("该文件不是 Access 2000-2003 (Jet 4) 数据库。", error.what());
    case jet::ErrorKind::Io: return WithDetail("读写文件时出错。", error.what());
    default: break;
  }
  // Reached by any error kind without a case of its own, so a new kind still gets a general engine
  // message.
  return WithDetail("数据库引擎出错。", error.what());
}

bool IsQuotaExceeded([[maybe_unused]] int code) {
#ifdef EDQUOT
  return code == EDQUOT;
#else
  return false;  // Windows reports a full quota as a full disk
#endif
}

std::string DescribeSystemError(const std::system_error& error) {
  // Maps a platform's own code to its portable equivalent, so that Windows system codes can be
  // compared with the errno constants below.
  const int code = error.code().default_error_condition().value();
  // Numbers from other categories have their own meanings and could coincide with an errno value,
  // so they get only the general message.
  if (error.code().category() == std::generic_category() || error.code().category() == std::system_category()) {
    if (code == ENOSPC || code == EFBIG || IsQuotaExceeded(code))
      return WithDetail("磁盘空间不足，无法写入优化后的数据库。", error.what());
    if (code == EACCES || code == EPERM) return WithDetail("权限不足，操作系统拒绝了该操作。", error.what());
  }
  return WithDetail("读写文件时出错。", error.what());
}

}  // namespace

std::string DescribeCompactFailure(const std::exception_ptr& failure) {
  try {
    // Rethrowing a null exception_ptr is undefined; a null failure skips the handlers and falls
    // through to the last return.
    if (failure) std::rethrow_exception(failure);
  } catch (const DatabaseChanged& changed) {
    return WithDetail("优化期间有其他程序修改了数据库，数据库保持原样。", changed.what());
  } catch (const jet::JetError& error) {
    return DescribeJetError(error);
  } catch (const std::system_error& error) {
    return DescribeSystemError(error);
  } catch (const std::bad_alloc&) {
    return "内存不足。";
  } catch (const std::exception& error) {
    return WithDetail("意外的错误。", error.what());
  } catch (...) {
  }
  return "未知的错误。";
}

void NoteFailureInReport(const std::string& databasePath, const std::string& reason, std::time_t when) {
  try {
    const std::string path = RepairReportPath(databasePath, when);
    std::string text;
    {
      // The inner scope closes this stream before the same path is written again. A report that
      // does not open leaves the text empty, and the new line becomes its first.
      std::ifstream earlier(common::PathFromUtf8(path), std::ios::binary);
      if (earlier) text.assign(std::istreambuf_iterator<char>(earlier), std::istreambuf_iterator<char>());
    }
    // Earlier text that lacks a final newline gets one, so the entry starts on its own line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    char stamp[32] = "";
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    text += std::string(stamp) + " 数据优化失败: " + reason + '\n';
    WriteRepairReport(path, text, databasePath);
  } catch (...) {
  }
}

}  // namespace datatidy
