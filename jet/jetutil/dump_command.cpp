#include <cstdio>
#include <string>

#include "jet/table/database.h"
#include "jet/jetutil/commands.h"
#include "jet/table/value_text.h"

namespace jet::jetutil {
namespace {

void DumpTable(Database& db, const std::string& name, std::uint32_t tablePage, std::string& out) {
  TableDef def = db.LoadTable(tablePage);
  out = "table\t";
  out += EscapeText(name);
  for (const Column& c : def.columns) {
    out += '\t';
    out += EscapeText(c.name);
    out += ':';
    out += ColumnTypeName(c.type);
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  db.ForEachRecord(def, [&](const std::vector<Value>& values) {
    out = "row";
    for (std::size_t i = 0; i < values.size(); ++i) {
      out += '\t';
      out += FormatValue(def.columns[i], values[i]);
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  });
}

}  // namespace

int RunDump(std::vector<std::string> args) {
  std::string password = TakeSourcePassword(args);
  if (args.empty()) throw UsageError("usage: jetutil dump DB [TABLE...]");
  auto db = Database::Open(args[0], password);
  std::string buffer;
  if (args.size() == 1) {
    // Every table means every catalog row read: one that cannot be might
    // be a table's, and the dump would leave it out unseen.
    if (!db->catalog().unreadable().empty()) {
      throw JetError(ErrorKind::Corrupt, db->catalog().unreadable().front().what);
    }
    for (const auto& t : db->UserTables()) DumpTable(*db, t.name, t.tablePage(), buffer);
  } else {
    // Every name is checked before anything is printed, so a typo prints nothing.
    std::vector<CatalogEntry> wanted;
    for (std::size_t i = 1; i < args.size(); ++i) {
      auto entry = db->catalog().FindTable(args[i]);
      if (!entry) throw JetError(ErrorKind::NotFound, "no table named \"" + args[i] + "\"");
      wanted.push_back(*entry);
    }
    for (const auto& t : wanted) DumpTable(*db, t.name, t.tablePage(), buffer);
  }
  if (std::fflush(stdout) != 0) throw JetError(ErrorKind::Io, "cannot write the dump");
  return 0;
}

}  // namespace jet::jetutil
