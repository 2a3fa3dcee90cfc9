// libFuzzer target: compacts a database, repairing it where it is damaged.
// Any input must either fail with JetError or give a copy that passes the
// checker; a crash, a hang, a sanitizer report or a copy with a finding is
// a failure. The engine works on real files, so each input is written to a
// scratch folder first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "jet/checker.h"
#include "jet/compactor.h"
#include "jet/jet_error.h"
#include "jet/page_file.h"

namespace {

namespace fs = std::filesystem;

// A folder of this process's own, removed when it exits.
struct Scratch {
  fs::path path = fs::temp_directory_path() / ("jet-fuzz-repair-" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(path); }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& ScratchFolder() {
  static const Scratch scratch;
  return scratch.path;
}

}  // namespace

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
  try {
    jet::Compact(options);
  } catch (const jet::JetError&) {
    return 0;
  }
  auto file = jet::PageFile::Open(copy.string());
  const jet::CheckReport report = jet::CheckDatabase(*file);
  if (!report.clean()) {
    std::fprintf(stderr, "the repaired copy has a finding: %s\n", report.findings.front().Text().c_str());
    std::abort();
  }
  return 0;
}
