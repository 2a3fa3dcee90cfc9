// libFuzzer target: compacts a database, repairing it where it is damaged.
// Any input must either fail with JetError or give a copy that passes the
// checker. Where the seed databases are given (JET_FUZZ_SEEDS, a folder)
// the copy must pass the strict checker too, and its rows be accounted
// for: where the input was mutated from one of the seeds, no row of the
// copy is invented and every row of the seed the copy lacks is counted by
// the repair report (see row_audit.h). A crash, a
// hang, a sanitizer report or a failed assertion is a failure. The engine
// works on real files, so each input is written to a scratch folder first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "jet/check/checker.h"
#include "jet/compact/compactor.h"
#include "jet/base/jet_error.h"
#include "jet/file/page_file.h"
#include "row_audit.h"
#include "scratch_folder.h"
#include "seed_databases.h"

namespace {

namespace fs = std::filesystem;

const fs::path& ScratchFolder() { return jet_fuzz::ScratchFolder("jet-fuzz-repair"); }

std::optional<jet_fuzz::SeedDatabases>& Seeds() {
  static std::optional<jet_fuzz::SeedDatabases> seeds;
  return seeds;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "jet_fuzz_repair: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("JET_FUZZ_SEEDS")) {
    Seeds() = jet_fuzz::SeedDatabases::Load(folder);
    std::fprintf(stderr, "jet_fuzz_repair: %zu seed databases to hold rows to\n", Seeds()->size());
  } else {
    std::fprintf(stderr, "jet_fuzz_repair: JET_FUZZ_SEEDS is not set; rows are not compared\n");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path source = ScratchFolder() / "source.mdb";
  const fs::path copy = ScratchFolder() / "copy.mdb";
  std::error_code ignored;
  fs::remove(copy, ignored);
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  jet::CompactOptions options;
  options.sourcePath = source.string();
  options.destinationPath = copy.string();
  jet::CompactStats stats;
  try {
    stats = jet::Compact(options);
  } catch (const jet::JetError&) {
    return 0;
  }
  auto file = jet::PageFile::Open(copy.string());
  // The audit (seeds given) holds the copy to the strict check as well; a
  // page copied over a page of map rows still leaves a copy whose map-row
  // page names an owner, so by default the copy is held to the plain check.
  const jet::CheckReport report = jet::CheckDatabase(*file, {.strict = Seeds().has_value()});
  if (!report.clean()) Fail("the repaired copy has a finding: " + report.findings.front().Text());

  const jet_fuzz::SeedDatabase* seed = Seeds() ? Seeds()->Origin(data, size) : nullptr;
  if (seed == nullptr) return 0;
  auto damaged = jet::PageFile::Open(source.string());
  if (std::string fault = jet_fuzz::AuditRows(*seed, data, size, *damaged, *file, stats.repair); !fault.empty()) {
    Fail(fault);
  }
  return 0;
}
