// VerifyDatabase: the checker's verdict on a database file, in the terms a
// caller outside the engine compares (findings as text, row counts).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace jet {

// What the checker found in a database, and the live row count of every
// table (system tables included), for verifying a compacted copy before it
// replaces the original. Throws JetError when the file cannot be opened.
struct DatabaseReport {
  std::vector<std::string> findings;  // empty when the database is sound
  std::map<std::string, std::uint64_t> rowCounts;
};
DatabaseReport VerifyDatabase(const std::string& path, const std::string& password);

}  // namespace jet
