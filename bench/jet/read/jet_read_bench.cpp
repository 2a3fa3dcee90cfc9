// Reads every row of every user table of a database (default: the largest
// Jet 4 fixture) three ways and prints the times and ratios:
//   engine      decoding every value in this process;
//   jetutil     `jetutil dump DB` as a process, output discarded;
//   mdb-export  `mdb-export DB TABLE` for each user table, output discarded.
// Goal: mdb-export / jetutil >= 2.
//   jet_read_bench [DB] [--min-seconds S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jet/table/database.h"
#include "jet/table/value_text.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string LargestFixture() {
  std::string best;
  std::uintmax_t bestSize = 0;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(FIXTURES_DIR) + "/jet4"))
    if (e.path().extension() == ".mdb") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& p : files) {
    auto size = std::filesystem::file_size(p);
    if (size > bestSize) {
      bestSize = size;
      best = p.string();
    }
  }
  return best;
}

// Repeats fn until minSeconds have passed (at least 3 times); returns seconds per run.
template <typename Fn>
double TimePerRun(double minSeconds, Fn fn) {
  int runs = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    fn();
    ++runs;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < minSeconds || runs < 3);
  return elapsed / runs;
}

void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "jet_read_bench: failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string db;
  double minSeconds = 2.0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--min-seconds" && i + 1 < argc) minSeconds = std::atof(argv[++i]);
    else db = a;
  }
  if (db.empty()) db = LargestFixture();
  const char* pw = std::getenv("JETUTIL_PASSWORD");
  std::string password = pw ? pw : "";

  std::vector<std::string> tables;
  std::uint64_t rows = 0, values = 0;
  {
    auto open = jet::Database::Open(db, password);
    for (const auto& t : open->UserTables()) tables.push_back(t.name);
  }
  double engine = TimePerRun(minSeconds, [&] {
    rows = values = 0;
    auto open = jet::Database::Open(db, password);
    for (const auto& t : open->UserTables()) {
      jet::TableDef def = open->LoadTable(t.tablePage());
      open->ForEachRecord(def, [&](const std::vector<jet::Value>& v) {
        ++rows;
        values += v.size();
      });
    }
  });
  double jetutil = TimePerRun(minSeconds, [&] { Run(Quote(JETUTIL_PATH) + " dump " + Quote(db) + " >/dev/null"); });
  double mdbExport = TimePerRun(minSeconds, [&] {
    for (const auto& t : tables) Run("mdb-export " + Quote(db) + " " + Quote(t) + " >/dev/null");
  });

  std::printf("database: %s (%ju bytes, %zu user tables, %llu rows, %llu values)\n", db.c_str(),
              std::filesystem::file_size(db), tables.size(), static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(values));
  std::printf("engine (in process): %10.3f ms\n", engine * 1e3);
  std::printf("jetutil dump:        %10.3f ms\n", jetutil * 1e3);
  std::printf("mdb-export:          %10.3f ms\n", mdbExport * 1e3);
  std::printf("ratio mdb-export / jetutil dump: %.2f (goal >= 2)\n", mdbExport / jetutil);
  std::printf("ratio mdb-export / engine:       %.2f\n", mdbExport / engine);
  return 0;
}
