// Helpers shared by the reader tests: fixture paths, scratch copies, reading everything.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jet/table/database.h"
#include "jet/table/value_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace jet::testing {

inline std::string Jet4Fixture(const std::string& name) { return std::string(FIXTURES_DIR) + "/jet4/" + name; }
inline std::string Jet3Fixture() { return std::string(FIXTURES_DIR) + "/jet3/mdbreader-V1997-test.mdb"; }

inline std::vector<std::string> AllJet4Fixtures() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(std::string(FIXTURES_DIR) + "/jet4"))
    if (e.path().extension() == ".mdb") out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string PasswordOf(const std::string& fixture) {
  return fixture.find("with-password") != std::string::npos ? "password" : "";
}

// A scratch directory removed at the end of the test, with paths as strings.
class ScratchDir : public test_support::ScratchDir {
 public:
  ScratchDir() : test_support::ScratchDir("reader_test_") {}
  std::string Path(const std::string& name) const { return (path() / name).string(); }
  // Copies a Jet 4 fixture into the directory, writable.
  std::string Copy(const std::string& fixture) const {
    std::string to = Path(fixture);
    std::filesystem::copy_file(Jet4Fixture(fixture), to);
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return to;
  }
};

using test_support::ReadBytes;
using test_support::WriteAll;
inline void PatchBytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every row of every table (system tables too, unless userOnly) in dump form, table by table.
inline std::vector<std::string> ReadEverything(Database& db, bool userOnly = false) {
  std::vector<std::string> lines;
  for (const auto& t : userOnly ? db.UserTables() : db.catalog().Tables()) {
    TableDef def = db.LoadTable(t.tablePage());
    lines.push_back("table " + t.name);
    db.ForEachRecord(def, [&](const std::vector<Value>& values) {
      std::string line;
      for (std::size_t i = 0; i < values.size(); ++i) line += FormatValue(def.columns[i], values[i]) + "\t";
      lines.push_back(line);
    });
  }
  return lines;
}

}  // namespace jet::testing
