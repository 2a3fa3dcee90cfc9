// Run: datatidy_bench [--benchmark_filter=...]. Compare each database's
// CompactInPlace with EngineOnly: the difference is the price of the
// verified, atomic replacement.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "datatidy/core/compact_jet_database.h"
#include "jet/engine/connection_string.h"
#include "jet/engine/jet_engine.h"

namespace {

namespace fs = std::filesystem;

// One benchmark case: the fixture is a path under FIXTURES_DIR, and the password is used to open
// it and, in EngineOnly, also for the compacted copy.
struct Database {
  const char* fixture;
  const char* password;
};
// The benchmark argument is an index into this array, so DenseRange(0, 1) below has to grow with
// it.
const Database kDatabases[] = {
    {"jet4/mdbreader-password-V2000_with-password.mdb", "password"},  // 330 KB
    {"jet4/testV2000.mdb", ""},                                       // 3 MB
};

fs::path Scratch() {
  const fs::path dir = fs::temp_directory_path() / "datatidy_bench";
  fs::create_directories(dir);
  return dir;
}

fs::path FreshCopy(const Database& db) {
  const fs::path path = Scratch() / "bizmain.mdb";
  fs::copy_file(fs::path(FIXTURES_DIR) / db.fixture, path, fs::copy_options::overwrite_existing);
  // copy_file carries over the source's mode, so a copy of a read-only fixture would stay
  // read-only without this.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  return path;
}

void EngineOnly(benchmark::State& state) {
  const Database& db = kDatabases[state.range(0)];
  const fs::path source = FreshCopy(db);
  const fs::path destination = Scratch() / "compacted.mdb";
  for (auto _ : state) {
    state.PauseTiming();
    // Clears the previous pass's output off the clock, so each pass writes to a path with no file.
    // On the first pass there is nothing to remove, which is no error.
    fs::remove(destination);
    state.ResumeTiming();
    try {
      jet::JetEngine().CompactDatabase(jet::BuildConnectionString(source.string(), db.password),
                                       jet::BuildConnectionString(destination.string(), db.password));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  // Needs the source's size, so it must come before remove_all deletes the scratch directory.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(source)));
  fs::remove_all(Scratch());
}

void CompactInPlace(benchmark::State& state) {
  const Database& db = kDatabases[state.range(0)];
  fs::path path;
  std::uintmax_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Compaction replaces its own input, so each pass needs a new copy; a second pass over the
    // same file would measure an already compacted database.
    path = FreshCopy(db);
    size = fs::file_size(path);
    state.ResumeTiming();
    if (!datatidy::CompactJetDatabase(path.string(), db.password)) {
      state.SkipWithError("compaction failed");
      break;
    }
  }
  // Counts the size taken before compaction, so both benchmarks report throughput in input bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  fs::remove_all(Scratch());
}

BENCHMARK(EngineOnly)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(CompactInPlace)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
