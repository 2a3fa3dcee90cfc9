/*
 * Prints a short summary of one database, combining the header, the catalog, the free-page map and
 * a full check.
 */
#include <cstdio>

#include "jet/check/checker.h"
#include "jet/table/database.h"
#include "jet/jetutil/commands.h"

namespace jet::jetutil {

int RunInfo(std::vector<std::string> args) {
  std::string password = TakeSourcePassword(args);
  if (args.size() != 1) throw UsageError("usage: jetutil info DB");
  auto db = Database::Open(args[0], password);
  std::uint64_t rows = 0;
  std::vector<CatalogEntry> tables = db->UserTables();
  for (const auto& t : tables) rows += db->CountRows(db->LoadTable(t.tablePage()));
  UsageMap free = db->FreePages();
  // Only a full check knows which pages some structure reaches.
  const CheckReport check = CheckDatabase(db->file());
  // Printing starts only after every count and the check are done, so an error thrown above leaves
  // no half summary on standard output.
  std::printf("format: Jet 4\n");
  std::printf("pages: %u\n", db->file().pageCount());
  std::printf("free pages: %zu\n", free.pages().size());
  std::printf("unreached pages: %u\n", check.unreachedPages);
  std::printf("encoded: %s\n", db->header().encoded() ? "yes" : "no");
  std::printf("password: %s\n", db->header().hasPassword() ? "set" : "none");
  std::printf("tables: %zu\n", tables.size());
  // The cast matches %llu, because std::uint64_t is unsigned long on some platforms.
  std::printf("rows: %llu\n", static_cast<unsigned long long>(rows));
  return 0;
}

}  // namespace jet::jetutil
