// libFuzzer target: opens a database held in memory, checks it and decodes
// every row of every table. Damage must end in JetError, never in a crash,
// a hang or a sanitizer report. A clean check is a promise, held here: every
// row of every table decodes, and the file compacts without repair into a
// copy that passes the strict check; a broken promise aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/table/catalog.h"
#include "jet/check/checker.h"
#include "jet/compact/compactor.h"
#include "jet/table/database.h"
#include "jet/base/jet_error.h"
#include "jet/os/file.h"
#include "jet/file/page_file.h"
#include "jet/table/row.h"
#include "jet/table/table_def.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// The fuzzer's bytes as a read-only file.
class MemoryFile : public jet::File {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : data_(data, data + size) {}
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset > data_.size() || out.size() > data_.size() - offset) {
      throw jet::JetError(jet::ErrorKind::Io, "read past the end of the input");
    }
    if (!out.empty()) std::memcpy(out.data(), data_.data() + offset, out.size());
  }
  void WriteAt(std::uint64_t, std::span<const std::uint8_t>) override {
    throw jet::JetError(jet::ErrorKind::Io, "the input is read-only");
  }
  std::uint64_t Size() override { return data_.size(); }
  void Sync() override {}
  const std::string& Path() const override { return path_; }
  std::uint32_t Permissions() override { return 0600; }

 private:
  std::vector<std::uint8_t> data_;
  std::string path_ = "fuzz-input.mdb";
};

const fs::path& ScratchFolder() { return jet_fuzz::ScratchFolder("jet-fuzz-check"); }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "jet_fuzz_check: the check found nothing, yet %s\n", what.c_str());
  std::abort();
}

// Reads every row of every table, stopping at nothing.
void ReadEveryRow(jet::PageFile& file) {
  jet::Catalog catalog;
  try {
    catalog = jet::Catalog::Read(file);
  } catch (const jet::JetError&) {
    return;
  }
  for (const jet::CatalogEntry& table : catalog.Tables()) {
    try {
      const jet::TableDef def = jet::ReadTableDef(file, table.tablePage());
      jet::ForEachLiveRow(file, def, [&](const jet::RowLocation&, jet::Bytes row) {
        try {
          jet::DecodeRow(file, def, row, "fuzzed row");
        } catch (const jet::JetError&) {
        }
      });
    } catch (const jet::JetError&) {
    }
  }
}

// The same where the check found nothing: any failure breaks its promise.
void ReadEveryRowOfCleanFile(jet::PageFile& file) {
  try {
    const jet::Catalog catalog = jet::Catalog::Read(file);
    if (!catalog.unreadable().empty()) Fail("catalog row cannot be read: " + catalog.unreadable().front().what);
    for (const jet::CatalogEntry& table : catalog.Tables()) {
      const jet::TableDef def = jet::ReadTableDef(file, table.tablePage());
      jet::ForEachLiveRow(file, def, [&](const jet::RowLocation& at, jet::Bytes row) {
        jet::DecodeRow(file, def, row,
                       "table \"" + table.name + "\" row " + std::to_string(at.row.page) + ":" +
                           std::to_string(at.row.row));
      });
    }
  } catch (const jet::JetError& e) {
    Fail(std::string("a row does not read: ") + e.what());
  }
}

bool StrictFindsUnknownColumnType(const std::uint8_t* data, std::size_t size) {
  try {
    auto file = jet::PageFile::Open(std::make_unique<MemoryFile>(data, size));
    for (const jet::Finding& f : jet::CheckDatabase(*file, {.strict = true}).findings) {
      if (f.Text().find(", which Access does not write") != std::string::npos) return true;
    }
  } catch (const jet::JetError&) {
  }
  return false;
}

void CompactCleanFile(const std::uint8_t* data, std::size_t size) {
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
  options.repair = false;
  try {
    jet::Compact(options);
  } catch (const jet::JetError& e) {
    // The password is not the check's business; without it nothing compacts.
    if (e.kind() == jet::ErrorKind::WrongPassword) return;
    // A column type Access does not write may be one of its types we do not
    // know: the plain check leaves it to --strict, and the compaction
    // refuses it rather than copy values of a form it cannot vouch for.
    if (e.kind() == jet::ErrorKind::NotImplemented && StrictFindsUnknownColumnType(data, size)) return;
    Fail(std::string("the compaction without repair fails: ") + e.what());
  }
  auto file = jet::PageFile::Open(copy.string());
  const jet::CheckReport report = jet::CheckDatabase(*file, {.strict = true});
  if (!report.clean()) Fail("its compacted copy has a strict finding: " + report.findings.front().Text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<jet::PageFile> file;
  jet::CheckReport report;
  try {
    file = jet::PageFile::Open(std::make_unique<MemoryFile>(data, size));
    report = jet::CheckDatabase(*file);
  } catch (const jet::JetError&) {
    return 0;
  }
  if (!report.clean()) {
    ReadEveryRow(*file);
    return 0;
  }
  ReadEveryRowOfCleanFile(*file);
  CompactCleanFile(data, size);
  return 0;
}
