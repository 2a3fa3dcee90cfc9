// libFuzzer target: opens a database held in memory, checks it and decodes
// every row of every table. Damage must end in JetError, never in a crash,
// a hang or a sanitizer report.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/catalog.h"
#include "jet/checker.h"
#include "jet/database.h"
#include "jet/jet_error.h"
#include "jet/os/file.h"
#include "jet/page_file.h"
#include "jet/row.h"
#include "jet/table_def.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto file = jet::PageFile::Open(std::make_unique<MemoryFile>(data, size));
    jet::CheckDatabase(*file);
    const jet::Catalog catalog = jet::Catalog::Read(*file);
    for (const jet::CatalogEntry& table : catalog.Tables()) {
      try {
        const jet::TableDef def = jet::ReadTableDef(*file, table.tablePage());
        jet::ForEachLiveRow(*file, def, [&](const jet::RowLocation&, jet::Bytes row) {
          try {
            jet::DecodeRow(*file, def, row, "fuzzed row");
          } catch (const jet::JetError&) {
          }
        });
      } catch (const jet::JetError&) {
      }
    }
  } catch (const jet::JetError&) {
  }
  return 0;
}
